#include "service/views/bootstrap_state.hpp"

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_state/operation.hpp"
#include "harness/connection/engine_stop.hpp"
#include "service/startup_hooks.hpp"
#include "service_fixture.hpp"
#include "update/update_gate.hpp"

namespace zolk::service {
namespace {

namespace step = zolk::testing::fake_step;
using namespace std::chrono_literals;
using engine_state::Operation;
using engine_state::TurnState;

Json const kSignedIn = {{"account", {{"type", "rezivod"}}}};
Json const kSignedOut = {{"account", nullptr}};

Json thread_answer(std::string const& id, std::string const& turn_id, std::string const& status)
{
    return Json{{"thread", {{"id", id}, {"turns", Json::array({Json{{"id", turn_id}, {"status", status}}})}}}};
}

struct BootstrapStateRead : testing::ServiceFixture {
    void SetUp() override { create(harness::testing::fast_settings()); }

    void TearDown() override
    {
        if (harness)
            run(harness::stop_engine(*harness));
    }

    // Writes the scenario and opens the service over whatever was seeded.
    void open_with(Json account)
    {
        scenario.on("account/read", {step::reply(std::move(account))});
        scenario.write();
        service = ZOLK_ASSERT_OK(open());
    }

    Json read() { return ZOLK_ASSERT_OK(run(read_bootstrap_state(service, bootstrap))); }

    // A chat with a turn that was running when the last run stopped: the store's open leaves both "uncertain".
    void seed_cut_chat(std::string const& chat_id, std::string const& thread_id, std::string const& op)
    {
        seed(kInsertChat, chat_id, "Chat", thread_id, "working", 1);
        seed("INSERT INTO desktop_actions(id,chat_id,kind,payload_hash,status,turn_id,outcome,created_at,updated_at) "
             "VALUES(?1,?2,'turn','h','running','u-' || ?1,NULL,1,1)",
             op, chat_id);
    }

    // The harness's side of that turn: the profile's thread and the operation cut by the restart.
    void cut_in_harness(std::string const& thread_id, std::string const& op)
    {
        harness->threads().register_thread(thread_id, dir.path().string());
        harness->operations().lock()->operations.insert_or_assign(
            op, Operation{.key = op, .thread_id = thread_id, .fingerprint = "f", .turn_id = "u-" + op,
                          .state = TurnState::in_progress});
        harness->operations().lock().cut_operations().insert(op);
    }

    std::size_t sent(std::string_view method)
    {
        std::size_t n = 0;
        for (auto const& message : scenario.recorded_messages())
            n += json_string_member(message, "method") == method;
        return n;
    }

    static Json const& chat(Json const& answer, std::string const& id)
    {
        for (auto const& chat : answer["chats"])
            if (chat["id"] == id)
                return chat;
        throw std::runtime_error("no chat " + id);
    }

    std::size_t log_lines(std::string_view event)
    {
        std::string const text = debug_log_text();
        std::string const needle = "\"event\":\"" + std::string(event) + "\"";
        std::size_t n = 0;
        for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
            ++n;
        return n;
    }

    std::shared_ptr<Service> service;
    BootstrapState bootstrap;
};

TEST_F(BootstrapStateRead, WithoutAnAccountTheFirstScreenHasEveryKeyAndTheProfileIsCreated)
{
    open_with(kSignedOut);

    Json const answer = read();

    std::vector<std::string> keys;
    for (auto const& [key, value] : answer.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"attachment_capabilities", "chats", "codex", "principal_chat_id",
                                              "principal_chat_state", "profile", "profile_id", "projects", "sessions",
                                              "update", "version", "whats_new"}));
    EXPECT_EQ(answer["attachment_capabilities"],
              (Json{{"native_images", true}, {"native_video", false}, {"upload", true}}));
    EXPECT_EQ(answer["codex"]["state"], "disconnected");
    EXPECT_TRUE(answer["profile_id"].is_string());
    EXPECT_TRUE(answer["principal_chat_id"].is_null());
    EXPECT_EQ(answer["principal_chat_state"], "awaiting_onboarding");
    EXPECT_EQ(answer["profile"]["completed"], false);
    EXPECT_EQ(answer["chats"], Json::array());
    EXPECT_EQ(answer["version"], std::string(kDevelopmentVersion));
    EXPECT_EQ(answer["update"]["status"], "development_disabled");
    EXPECT_EQ(answer["update"]["safety"], (Json{{"applying", false}, {"flush", nullptr}}));
    EXPECT_EQ(answer["whats_new"], (Json{{"show", false}, {"version", std::string(kDevelopmentVersion)}}));
    // The identity created on the first read is the one every later read answers.
    EXPECT_EQ(read()["profile_id"], answer["profile_id"]);
}

TEST_F(BootstrapStateRead, WithAnAccountChatsArriveAsStoredTextPinnedFirst)
{
    std::string const markup = "<img src=x onerror=alert(1)> & <b>Plan</b>";
    std::string const principal = "11111111-1111-4111-8111-111111111111";
    seed(kInsertChat, principal, markup, "t-older", "ready", 5);
    seed(kInsertChat, "newer", "Hoy", "t-newer", "ready", 9);
    seed("UPDATE desktop_chats SET pinned=1 WHERE id=?1", principal);
    open_with(kSignedIn);
    set_installed_version(*service, "1.4.2");
    std::ofstream(core_dir() / "limit-waits.json")
        << R"({"waits":[{"chat_id":"newer","resets_at":1700000000000,"turn_id":"u1","engine":"codex"}]})";

    Json const answer = read();

    EXPECT_EQ(answer["codex"]["state"], "connected");
    EXPECT_EQ(answer["codex"]["runtime_ready"], true);
    ASSERT_EQ(answer["chats"].size(), 2u);
    EXPECT_EQ(answer["chats"][0]["id"], principal);
    EXPECT_EQ(answer["principal_chat_id"], principal);
    // The name goes to the interface byte for byte, as text; nothing is turned into markup or escaped for it.
    EXPECT_EQ(answer["chats"][0]["name"], markup);
    EXPECT_EQ(answer["chats"][1]["id"], "newer");
    EXPECT_EQ(answer["chats"][1]["limit_wait"]["until"], 1700000000000);
    EXPECT_FALSE(answer["chats"][0].contains("limit_wait"));
    EXPECT_EQ(answer["version"], "1.4.2");
    EXPECT_EQ(answer["update"]["installed_version"], "1.4.2");
}

TEST_F(BootstrapStateRead, ChatsCutByARestartAreSettledOnceAndReadAgain)
{
    seed_cut_chat("cut", "t1", "op1");
    seed_cut_chat("threadless", "", "op2");
    seed("UPDATE desktop_chats SET thread_id=NULL WHERE id='threadless'");
    scenario.on("thread/read", {step::reply(thread_answer("t1", "u-op1", "inProgress"))});
    open_with(kSignedIn);
    cut_in_harness("t1", "op1");

    Json const answer = read();

    // The answer shows the chat as the settling left it, not as the first listing found it.
    EXPECT_EQ(chat(answer, "cut")["state"], "ready");
    EXPECT_EQ(chat(answer, "threadless")["state"], "uncertain");
    EXPECT_EQ(sent("thread/read"), 1u);
    std::string const log = debug_log_text();
    EXPECT_NE(log.find(R"("chat_id":"cut","code":null,"event":"chat.reconcile","level":"info","ok":true)"),
              std::string::npos)
        << log;
    EXPECT_EQ(log_lines("chat.reconcile"), 1u);

    // Settled chats are not asked about again.
    read();
    EXPECT_EQ(sent("thread/read"), 1u);
    EXPECT_EQ(log_lines("chat.reconcile"), 1u);
}

TEST_F(BootstrapStateRead, AChatWhoseSettlingFailedIsTriedAgainOnALaterRead)
{
    seed_cut_chat("cut", "t1", "op1");
    scenario.rule({.method = "thread/read", .nth = 1, .then = {step::error(-32603, "busy")}})
        .rule({.method = "thread/read", .then = {step::reply(thread_answer("t1", "u-op1", "inProgress"))}});
    open_with(kSignedIn);
    cut_in_harness("t1", "op1");

    Json const first = read();
    EXPECT_EQ(chat(first, "cut")["state"], "uncertain");
    std::string const log = debug_log_text();
    EXPECT_NE(log.find(R"("event":"chat.reconcile","level":"info","ok":false,"source":"core","state":"uncertain")"),
              std::string::npos)
        << log;

    Json const second = read();
    EXPECT_EQ(chat(second, "cut")["state"], "ready");
    EXPECT_EQ(sent("thread/read"), 2u);
    EXPECT_EQ(log_lines("chat.reconcile"), 2u);
}

TEST_F(BootstrapStateRead, WithoutAReadyRuntimeNoChatIsSettled)
{
    seed_cut_chat("cut", "t1", "op1");
    scenario.on("thread/read", {step::reply(thread_answer("t1", "u-op1", "inProgress"))});
    scenario.on("account/read", {step::error(-32603, "down")});
    scenario.write();
    service = ZOLK_ASSERT_OK(open());
    cut_in_harness("t1", "op1");

    Json const answer = read();

    EXPECT_EQ(answer["codex"]["state"], "unavailable");
    EXPECT_NE(json_member(answer["codex"], "runtime_ready"), true);
    EXPECT_EQ(chat(answer, "cut")["state"], "uncertain");
    EXPECT_EQ(sent("thread/read"), 0u);
}

TEST_F(BootstrapStateRead, DuringAnUpdateTheAnswerComesWithoutTheFoldOrRestartWork)
{
    seed_cut_chat("cut", "t1", "op1");
    scenario.on("thread/read", {step::reply(thread_answer("t1", "u-op1", "inProgress"))});
    open_with(kSignedIn);
    cut_in_harness("t1", "op1");
    *service->update_gate().applying.lock() = true;

    Json const answer = read();

    EXPECT_EQ(json_member(answer["codex"], "execution_ready"), false);
    EXPECT_NE(json_member(answer["codex"], "runtime_ready"), true);
    EXPECT_EQ(chat(answer, "cut")["state"], "uncertain");
    EXPECT_EQ(sent("thread/read"), 0u);
    EXPECT_EQ(sent("account/read"), 0u);
    EXPECT_EQ(answer["update"]["safety"]["applying"], true);

    // Once the update is over, the next read settles the chat.
    *service->update_gate().applying.lock() = false;
    EXPECT_EQ(chat(read(), "cut")["state"], "ready");
}

TEST_F(BootstrapStateRead, RootsOfSubagentsOfUnknownStatusAreListedAgain)
{
    scenario.on("thread/list", {step::reply(Json{{"data", Json::array()}, {"nextCursor", nullptr}})});
    open_with(kSignedIn);
    for (std::string const root : {"root-b", "root-a", "root-known"}) {
        harness->threads().register_thread(root, dir.path().string());
    }
    auto subagent = [&](std::string const& id, std::string const& root, std::string const& status) {
        harness->threads().put_subagent(
            subagents::Subagent{.id = id, .parent = root, .root = root, .name = "Ayudante", .status = status},
            dir.path().string());
    };
    subagent("s1", "root-b", "unknown");
    subagent("s2", "root-a", "unknown");
    subagent("s3", "root-a", "unknown");
    subagent("s4", "root-known", "completed");

    read();

    std::vector<std::string> roots;
    for (auto const& message : scenario.recorded_messages())
        if (json_string_member(message, "method") == "thread/list")
            roots.push_back(json_string_member(message["params"], "ancestorThreadId").value_or(""));
    // Each root once per pass (live, then archived), in ascending order.
    EXPECT_EQ(roots, (std::vector<std::string>{"root-a", "root-a", "root-b", "root-b"}));
}

TEST_F(BootstrapStateRead, AnUnreadablePersonalizationFailsTheWholeRead)
{
    open_with(kSignedIn);
    {
        auto lock = ZOLK_ASSERT_OK(service->store().lock());
        ZOLK_ASSERT_OK(lock->execute("INSERT INTO desktop_profile(key,value) VALUES('personalization','{not json') "
                                     "ON CONFLICT(key) DO UPDATE SET value=excluded.value"));
    }

    EXPECT_TRUE(zolk::testing::is_error(run(read_bootstrap_state(service, bootstrap)), "stored_data_invalid", 500,
                                        "El registro guardado requiere recuperación; no se sobrescribirá."));
}

TEST(SlowBootstrapLog, OnlyAReadOfHalfASecondOrMoreIsLoggedWithItsPhases)
{
    BootstrapPhases phases{.restore = 3ms, .sync = 10ms, .list = 130ms, .status = 400ms};
    phases.total = 500ms - 1ns;
    EXPECT_FALSE(slow_bootstrap_log_fields(phases));
    phases.total = 500ms;
    EXPECT_EQ(slow_bootstrap_log_fields(phases),
              (Json{{"source", "core"}, {"event", "state.read"}, {"level", "info"}, {"ms", 500}, {"restore_ms", 3},
                    {"sync_ms", 7}, {"list_ms", 120}, {"status_ms", 270}, {"rest_ms", 100}}));
    phases.total = 1'999'999'999ns;
    EXPECT_EQ((*slow_bootstrap_log_fields(phases))["ms"], 1'999);
}

}  // namespace
}  // namespace zolk::service
