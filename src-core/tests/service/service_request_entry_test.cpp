#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "async/async_mutex.hpp"
#include "remote_access/remote_access.hpp"
#include "remote_access/remote_notify.hpp"
#include "service/dispatch/action_dispatcher.hpp"
#include "service_fixture.hpp"
#include "update/update_gate.hpp"

namespace zolk::service {
namespace {

namespace asio = boost::asio;
using zolk::testing::is_error;

constexpr auto kPatience = std::chrono::seconds(20);
constexpr std::string_view kPrincipal = "11111111-1111-4111-8111-111111111111";

// A service with a principal chat and, unless a test unpairs them, two paired phones.
class ServiceRequestEntry : public testing::OpenServiceFixture {
public:
    void SetUp() override
    {
        OpenServiceFixture::SetUp();
        exec("INSERT OR REPLACE INTO desktop_profile(key,value) VALUES('principal_chat_id',?1)", kPrincipal);
        pair({"p1", "p2"});
    }

    void pair(std::vector<std::string> const& ids)
    {
        Json devices = Json::array();
        for (auto const& id : ids)
            devices.push_back({{"id", id}, {"name", "Teléfono " + id}});
        (*service->remote().settings.lock())["devices"] = devices;
    }

    std::vector<std::string> phones_told()
    {
        std::vector<std::string> told;
        for (auto const& event : remote_access::take_phone_events(service->remote())) {
            EXPECT_EQ(event.event, remote_access::reconcile_changed_event());
            told.push_back(event.device_id);
        }
        return told;
    }

    template <class Awaitable>
    Result<Json> wait(Awaitable awaitable)
    {
        auto answer = asio::co_spawn(runtime->executor(), std::move(awaitable), asio::use_future);
        if (answer.wait_for(kPatience) != std::future_status::ready)
            throw std::runtime_error("no answer");
        return answer.get();
    }

    Result<Json> dispatch(std::string_view path, Json const& body, CallerKind caller)
    {
        return wait(dispatch_chat_method(*service, *service->route_lock(), ServiceRequest{path, body, caller}));
    }
};

TEST_F(ServiceRequestEntry, ReconcileEventShape)
{
    EXPECT_EQ(remote_access::reconcile_changed_event(),
              (Json{{"method", "zolk/reconcile"}, {"data", {{"reason", "changed"}}}}));
}

TEST_F(ServiceRequestEntry, PhonesAreToldOnlyAboutPathsUnderThePrincipalChat)
{
    std::string const principal = "/api/v2/chats/" + std::string(kPrincipal);
    struct Case {
        std::string path;
        std::optional<std::string_view> device;
        std::vector<std::string> told;
    } const cases[] = {
        {principal + "/send", std::nullopt, {"p1", "p2"}},
        {principal + "/send", "p2", {"p2"}},
        {principal + "/send", "p9", {}},
        {principal + "/", std::nullopt, {"p1", "p2"}},
        {principal, std::nullopt, {}},
        {principal + "x/send", std::nullopt, {}},
        {"/api/v2/chats/other/send", std::nullopt, {}},
        {"/api/v2/style", std::nullopt, {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        remote_access::remote_notify(&service->remote(), service->store(), c.path, c.device);
        EXPECT_EQ(phones_told(), c.told);
    }
    pair({});
    remote_access::remote_notify(&service->remote(), service->store(), principal + "/send");
    EXPECT_TRUE(phones_told().empty()) << "no paired phone, nobody to tell";
}

TEST_F(ServiceRequestEntry, TheInterfaceEntryTellsThePhonesOnlyAfterASuccess)
{
    std::string const principal_path = "/api/v2/chats/" + std::string(kPrincipal) + "/interrupt";
    // No route answers yet with a success here, so the entry's failures tell nobody...
    auto failed = wait(handle_service_request(*service, principal_path, Json::object()));
    EXPECT_FALSE(failed.has_value());
    EXPECT_TRUE(phones_told().empty());
    // ...and the entry runs the request as the person's: a person-only route is not refused.
    auto person = wait(handle_service_request(*service, "/api/v2/style", Json::object()));
    EXPECT_TRUE(is_error(person, "not_available", 503, "Esta acción todavía no está implementada."));
    EXPECT_TRUE(service->route_lock()->try_lock());
}

TEST_F(ServiceRequestEntry, AnAgentIsRefusedTheTabActionOfThePersonBeforeAnyChange)
{
    Json const body = {{"action", "mute"}};
    auto const before = update::update_gate_change_count(service->update_gate());
    EXPECT_TRUE(is_error(dispatch("/api/v2/chats/c1/browser", body, CallerKind::agent), "consent_required", 403,
                         "Solo la persona maneja el navegador como persona."));
    EXPECT_EQ(update::update_gate_change_count(service->update_gate()), before);
    EXPECT_TRUE(is_error(dispatch("/api/v2/chats/c1/browser", body, CallerKind::person), "not_available", 503,
                         "Esta acción todavía no está implementada."));
    EXPECT_EQ(update::update_gate_change_count(service->update_gate()), before + 1);
    // The dock and the claim stay open to both.
    for (auto const caller : {CallerKind::person, CallerKind::agent}) {
        EXPECT_TRUE(is_error(dispatch("/api/v2/chats/c1/browser-dock", Json::object(), caller), "not_available",
                             503, "Esta acción todavía no está implementada."));
        EXPECT_TRUE(is_error(dispatch("/api/v2/browser-dock/claim", Json::object(), caller), "not_available", 503,
                             "Esta acción todavía no está implementada."));
    }
}

TEST_F(ServiceRequestEntry, AnAgentIsRefusedTheModPermissionActionsAndServedTheOthers)
{
    struct Case {
        std::string_view action;
        std::optional<std::string_view> refusal;
    } const cases[] = {
        {"grant", "Solo la persona da permisos a un mod."},
        {"revoke", "Solo la persona quita permisos a un mod."},
        {"actions_access", "Solo la persona decide qué acciones usa un mod."},
        {"script_access", "Solo la persona decide qué scripts usa un mod."},
        {"enable", std::nullopt},
        {"state", std::nullopt},
        {"Grant", std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.action);
        Json const body = {{"action", c.action}, {"id", "m1"}};
        auto const agent = dispatch("/api/v2/mods", body, CallerKind::agent);
        if (c.refusal)
            EXPECT_TRUE(is_error(agent, "consent_required", 403, *c.refusal));
        else
            EXPECT_TRUE(is_error(agent, "not_available", 503, "Esta acción todavía no está implementada."));
        EXPECT_TRUE(is_error(dispatch("/api/v2/mods", body, CallerKind::person), "not_available", 503,
                             "Esta acción todavía no está implementada."));
    }
}

TEST_F(ServiceRequestEntry, ChatKeysCountPiecesFromApiOnAndLeaveTheFirstPieceUnread)
{
    // Claimed by the interrupt action, which looks its chat up: the text before the first "/" is not compared.
    Json const body = {{"operation_id", "o"}, {"turn_id", "t"}};
    EXPECT_TRUE(is_error(dispatch("x/api/v2/chats/c1/interrupt", body, CallerKind::person), "not_found", 404,
                         "Este chat no existe."));
    // An exact key still compares whole.
    EXPECT_TRUE(is_error(dispatch("x/api/v2/collections", {{"action", "burn"}}, CallerKind::person),
                         "not_available", 503, "Esta acción todavía no está implementada."));
}

TEST_F(ServiceRequestEntry, AnOutputThatCannotBeResolvedIsNotFoundInThisChatWhateverTheCause)
{
    Result<int> const resolved = 7;
    EXPECT_EQ(*output_not_found(resolved), 7);
    Result<int> const failed = std::unexpected(core_error("storage_error", "x", 500));
    EXPECT_TRUE(is_error(output_not_found(failed), "not_found", 404, "Esa salida ya no está en este chat."));
}

}  // namespace
}  // namespace zolk::service
