#include <gtest/gtest.h>

#include "browser/browser_state.hpp"
#include "engine_state/operation.hpp"
#include "import/import_runtime.hpp"
#include "service/engine/busy_reason.hpp"
#include "service/send/inflight_keys.hpp"
#include "service/dispatch/request_fields.hpp"
#include "service_fixture.hpp"
#include "skills/skills_library.hpp"

namespace zolk::service {
namespace {

using zolk::testing::is_error;

TEST(RequestFields, AcceptOnlyObjectsWhoseMembersAreAllInTheContract)
{
    struct Case {
        Json body;
        std::vector<std::string_view> allowed;
        bool accepted;
    } const cases[] = {
        {Json::object(), {}, true},
        {Json::object(), {"a"}, true},
        {Json{{"a", 1}, {"b", nullptr}}, {"a", "b"}, true},
        {Json{{"a", 1}}, {}, false},
        {Json{{"A", 1}}, {"a"}, false},
        {Json{{"ab", 1}}, {"a"}, false},
        {Json::array(), {}, false},
        {Json("texto"), {"a"}, false},
    };
    for (auto const& c : cases) {
        auto const checked = require_contract_fields(c.body, c.allowed);
        if (c.accepted)
            EXPECT_TRUE(checked.has_value()) << c.body;
        else
            EXPECT_TRUE(is_error(checked, "invalid_input", 400, "Campos fuera del contrato.")) << c.body;
    }
}

TEST(RequestFields, AnswerATextMemberExactlyAsStoredOrRefuseIt)
{
    Json const empty{{"name", ""}};
    Json const spaced{{"name", " uno "}};
    EXPECT_EQ(ZOLK_ASSERT_OK(require_str_field(empty, "name")), "");
    EXPECT_EQ(ZOLK_ASSERT_OK(require_str_field(spaced, "name")), " uno ");
    std::vector<Json> const refused = {Json{{"name", 5}}, Json{{"other", "x"}}, Json{{"name", nullptr}},
                                       Json::array({"name"})};
    for (auto const& body : refused)
        EXPECT_TRUE(is_error(require_str_field(body, "name"), "invalid_input", 400, "Falta un campo válido.")) << body;
}

TEST(InflightKeys, KeepAKeyClaimedUntilItsLastGuardEnds)
{
    auto const set = std::make_shared<InflightKeys>();
    auto first = std::make_optional(claim_inflight_key(set, "c1"));
    auto second = std::make_optional(claim_inflight_key(set, "c1"));
    {
        auto other = claim_inflight_key(set, "c2");
        EXPECT_EQ(other.key(), "c2");
    }
    EXPECT_FALSE(inflight_key_claimed(*set, "c2"));

    second.reset();
    EXPECT_TRUE(inflight_key_claimed(*set, "c1")) << "the first request still prepares its turn";
    EXPECT_FALSE(inflight_keys_empty(*set));

    auto moved = std::move(*first);
    first.reset();
    EXPECT_TRUE(inflight_key_claimed(*set, "c1")) << "a moved-from guard releases nothing";
    { auto ended = std::move(moved); }
    EXPECT_TRUE(inflight_keys_empty(*set));
}

TEST(InflightKeys, OutliveTheServiceThroughTheirGuards)
{
    auto set = std::make_shared<InflightKeys>();
    std::weak_ptr<InflightKeys> const weak = set;
    auto guard = claim_inflight_key(set, "c1");
    set.reset();
    EXPECT_FALSE(weak.expired());
    { auto ended = std::move(guard); }
    EXPECT_TRUE(weak.expired());
}

TEST(EngineBusyMessage, NamesTheFirstChatAndCountsTheOthers)
{
    struct Case {
        std::vector<std::string> names;
        std::string message;
    } const cases[] = {
        {{}, "Mientras algún chat trabaja no se puede cambiar de motor. Espera a que terminen y vuelve a intentarlo."},
        {{"Uno"}, "«Uno» está trabajando. Espera a que termine o detenlo, y vuelve a cambiar de motor."},
        {{"Uno", "Dos"},
         "«Uno» y otro chat están trabajando. Espera a que terminen o detenlos, y vuelve a cambiar de motor."},
        {{"Uno", "Dos", "Tres", "Cuatro"},
         "«Uno» y 3 chats más están trabajando. Espera a que terminen o detenlos, y vuelve a cambiar de motor."},
    };
    for (auto const& c : cases)
        EXPECT_EQ(engine_busy_message(c.names), c.message);
}

class ServiceGuards : public testing::ServiceFixture {
protected:
    void SetUp() override { service = ZOLK_ASSERT_OK(open()); }

    void add_chat(std::string const& id, std::string const& name, std::string const& state, double updated)
    {
        auto lock = ZOLK_ASSERT_OK(service->store().lock());
        ZOLK_ASSERT_OK(lock->execute(kInsertChat, id, name, nullptr, state, updated));
    }

    std::shared_ptr<Service> service;
};

TEST_F(ServiceGuards, BusyReasonAnswersTheFirstReasonThatHolds)
{
    EXPECT_EQ(busy_reason(*service), std::nullopt);

    *service->import_runtime().job_running.lock() = true;
    browser::BrowserActionMark const browser_working(service->browser());
    EXPECT_EQ(busy_reason(*service), "import_busy") << "an import comes before the browser";
    *service->import_runtime().job_running.lock() = false;
    EXPECT_EQ(busy_reason(*service), "browser_busy");
    {
        skills::SkillsRootClaim const skills_work(dir.path());
        EXPECT_EQ(busy_reason(*service), "import_busy") << "skills work holds the root";
    }

    harness->operations().lock()->pending_approvals.emplace("a1", engine_state::PendingApproval{.thread_id = "t1"});
    EXPECT_EQ(busy_reason(*service), "pending_approval");
    harness->operations().lock()->recovery_required = true;
    EXPECT_EQ(busy_reason(*service), "recovery_required") << "the harness orders its own reasons";

    auto const guard = claim_inflight_key(service->inflight_keys(), "c1");
    EXPECT_EQ(busy_reason(*service), "active_turn") << "a turn being prepared comes first";
}

TEST_F(ServiceGuards, ListWorkingChatsByNameInTheStoresOrder)
{
    add_chat("old", "Viejo", "working", 1.0);
    add_chat("new", std::string(70, 'n'), "approval_required", 3.0);
    add_chat("mid", "Medio", "stopping", 2.0);
    add_chat("run", "Corriendo", "running", 0.5);
    for (auto const state : {"interrupted", "failed", "completed", "ready"})
        add_chat(std::string("idle-") + state, state, state, 9.0);

    EXPECT_EQ(busy_chat_names(*service),
              (std::vector<std::string>{std::string(60, 'n'), "Medio", "Viejo", "Corriendo"}));
    EXPECT_TRUE(ZOLK_ASSERT_OK(any_work_running(*service)));
    EXPECT_EQ(engine_busy_error(*service),
              core_error("engine_busy",
                         "«" + std::string(60, 'n') +
                             "» y 3 chats más están trabajando. Espera a que terminen o detenlos, y vuelve a "
                             "cambiar de motor.",
                         409));
}

TEST_F(ServiceGuards, CountTheHarnessAsWorkWhenNoChatWorks)
{
    add_chat("done", "Hecho", "completed", 1.0);
    EXPECT_FALSE(ZOLK_ASSERT_OK(any_work_running(*service)));

    harness->operations().lock()->pending_login.emplace();
    EXPECT_TRUE(ZOLK_ASSERT_OK(any_work_running(*service)));
    EXPECT_EQ(engine_busy_error(*service).message,
              "Mientras algún chat trabaja no se puede cambiar de motor. Espera a que terminen y vuelve a intentarlo.");
}

TEST_F(ServiceGuards, AnyWorkRunningPassesAStoreFailureOnWhileTheNamesFallBackToNone)
{
    add_chat("w", "Trabaja", "working", 1.0);
    try {
        auto lock = service->store().lock();
        throw std::runtime_error("holder ended abnormally");
    } catch (std::runtime_error const&) {
    }
    EXPECT_TRUE(zolk::testing::is_error_code(any_work_running(*service), "storage_busy"));
    EXPECT_TRUE(busy_chat_names(*service).empty());
}

}  // namespace
}  // namespace zolk::service
