#include "harness/turns/turn_notifications.hpp"

#include <fstream>

#include "engine_state/operation.hpp"
#include "foundation/state_file.hpp"
#include "harness/notification_fixture.hpp"
#include "turn_failures/turn_failure_file.hpp"

namespace zolk::harness {
namespace {

using engine_state::TurnState;

constexpr char const* kThread = "thread-main";
constexpr char const* kSubagent = "thread-sub";
// A valid tool-image digest.
constexpr char const* kDigest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// A member as text, for comparing with expected texts; other values show as their JSON.
std::string text_of(Json const& object, std::string_view name)
{
    auto const it = object.is_object() ? object.find(name) : object.end();
    if (it == object.end())
        return "<missing>";
    return it->is_string() ? it->get<std::string>() : "<" + it->dump() + ">";
}

class TurnNotifications : public NotificationFixture {
protected:
    void SetUp() override
    {
        NotificationFixture::SetUp();
        harness->threads().register_thread(kThread, harness->root().string());
        harness->threads().register_thread(kSubagent, harness->root().string());
    }

    std::optional<Json> notify(std::string_view method, Json const& params, std::optional<std::string> turn_id = {},
                               std::string const& thread = kThread)
    {
        return handle_thread_notification(*harness, ThreadNotification{.generation = generation,
                                                                       .method = method,
                                                                       .params = params,
                                                                       .thread_id = thread,
                                                                       .turn_id = turn_id,
                                                                       .native_subagent = thread == kSubagent});
    }

    Json turn_event(std::string_view method, std::string const& turn_id, Json turn)
    {
        turn["id"] = turn_id;
        auto data = notify(method, Json{{"threadId", kThread}, {"turn", std::move(turn)}}, turn_id);
        EXPECT_TRUE(data);
        return data.value_or(Json());
    }

    Json item_event(std::string_view method, Json item, std::optional<std::string> turn_id = std::string("turn-1"))
    {
        auto data = notify(method, Json{{"threadId", kThread}, {"item", std::move(item)}}, turn_id);
        EXPECT_TRUE(data);
        return data.value_or(Json());
    }

    std::optional<engine_state::Operation> operation_of(std::string_view turn_id)
    {
        auto state = harness->operations().lock();
        for (auto const& [key, operation] : state->operations) {
            if (operation.turn_id == turn_id)
                return operation;
        }
        return std::nullopt;
    }
};

TEST_F(TurnNotifications, ReadsTheTurnStatusOrCallsItUncertain)
{
    struct Case {
        Json status;
        std::string_view expected;
    } const cases[] = {
        {"inProgress", "inProgress"},
        {Json{{"inProgress", nullptr}}, "inProgress"},
        {"completed", "completed"},
        {"running", "uncertain"},
        {3, "uncertain"},
        {Json{{"inProgress", 1}}, "uncertain"},
        {nullptr, "uncertain"},
    };
    int n = 0;
    for (auto const& c : cases) {
        Json const data = turn_event("turn/started", "turn-" + std::to_string(n++), Json{{"status", c.status}});
        EXPECT_EQ(text_of(data, "status"), c.expected) << c.status;
    }
}

TEST_F(TurnNotifications, ProjectsTurnTimesInMilliseconds)
{
    struct Case {
        Json at;
        Json expected_ms;
    } const cases[] = {
        {2, 2000},
        {-3, -3000},
        {1.5, nullptr},
        {"2", nullptr},
        {9'223'372'036'854'775LL, 9'223'372'036'854'775'000LL},
        {9'223'372'036'854'776LL, nullptr},  // the product leaves the signed 64-bit range
        {18'446'744'073'709'551'615ULL, nullptr},
    };
    int n = 0;
    for (auto const& c : cases) {
        Json const data = turn_event("turn/completed", "turn-" + std::to_string(n++),
                                     Json{{"status", "completed"}, {"startedAt", c.at}, {"completedAt", c.at}});
        EXPECT_TRUE(json_strict_equal(data["started_at_ms"], c.expected_ms)) << c.at << " -> " << data;
        EXPECT_TRUE(json_strict_equal(data["completed_at_ms"], c.expected_ms)) << c.at << " -> " << data;
    }
    Json const bare = turn_event("turn/completed", "turn-bare", Json{{"status", "completed"}, {"durationMs", 1.25}});
    EXPECT_TRUE(json_strict_equal(bare, Json{{"status", "completed"},
                                             {"started_at_ms", nullptr},
                                             {"completed_at_ms", nullptr},
                                             {"duration_ms", 1.25},
                                             {"origin", nullptr}}))
        << bare;
}

TEST_F(TurnNotifications, MarksAUsageLimitOnlyOnTheCompletedTurn)
{
    Json const limited = {{"codexErrorInfo", "usageLimitExceeded"}};
    EXPECT_FALSE(turn_event("turn/started", "turn-1", Json{{"status", "inProgress"}, {"error", limited}})
                     .contains("limit"));
    for (auto const* status : {"completed", "failed", "interrupted"}) {
        Json const data = turn_event("turn/completed", std::string("turn-") + status,
                                     Json{{"status", status}, {"error", limited}});
        EXPECT_EQ(text_of(data, "limit"), "usage") << status;
    }
    // A usage limit is not a turn failure to show in the timeline.
    EXPECT_TRUE(turn_failures::load_turn_failures(core_dir).empty());
}

TEST_F(TurnNotifications, AnUnaskedTurnOfAGoalThreadContinuesTheGoal)
{
    harness->turn_records().set_goal_thread(kThread, true);
    Json const goal = turn_event("turn/started", "turn-goal", Json{{"status", "inProgress"}});
    EXPECT_EQ(text_of(goal, "origin"), "goal");
    auto const adopted = operation_of("turn-goal");
    ASSERT_TRUE(adopted);
    EXPECT_EQ(adopted->fingerprint, engine_state::kEngineTurnFingerprint);
    EXPECT_EQ(adopted->state, TurnState::in_progress);

    // A send of the thread still waits for its turn: the new turn is that send's, not the goal's.
    harness->operations().lock()->operations.emplace(
        "op-1", engine_state::Operation{.key = "op-1", .thread_id = kThread, .fingerprint = "f", .turn_id = {},
                                        .state = TurnState::sending});
    Json const sent = turn_event("turn/started", "turn-sent", Json{{"status", "inProgress"}});
    EXPECT_TRUE(sent["origin"].is_null());
    EXPECT_FALSE(operation_of("turn-sent"));
}

TEST_F(TurnNotifications, AnUnaskedTurnWithoutAGoalIsNotAdopted)
{
    Json const data = turn_event("turn/started", "turn-1", Json{{"status", "inProgress"}});
    EXPECT_TRUE(data["origin"].is_null());
    EXPECT_FALSE(operation_of("turn-1"));
}

TEST_F(TurnNotifications, EngineStartedTurnsAreTrackedUntilTheyEnd)
{
    for (auto const* origin : {"background_task", "goal"}) {
        std::string const turn = std::string("turn-") + origin;
        Json const started = turn_event("turn/started", turn, Json{{"status", "inProgress"}, {"origin", origin}});
        EXPECT_EQ(text_of(started, "origin"), origin);
        ASSERT_TRUE(operation_of(turn)) << origin;
        EXPECT_EQ(operation_of(turn)->state, TurnState::in_progress);
        turn_event("turn/completed", turn, Json{{"status", "completed"}, {"origin", origin}});
        EXPECT_EQ(operation_of(turn)->state, TurnState::completed) << origin;
    }
    // Any other origin is the engine's business.
    turn_event("turn/started", "turn-other", Json{{"status", "inProgress"}, {"origin", "review"}});
    EXPECT_FALSE(operation_of("turn-other"));
}

TEST_F(TurnNotifications, ANativeSubagentTurnIsRecordedWithoutTouchingStateOrUsage)
{
    harness->turn_records().set_goal_thread(kSubagent, true);
    auto const revision = harness->journal().revision();
    for (Json const& origin : {Json(nullptr), Json("background_task")}) {
        Json params = {{"threadId", kSubagent},
                       {"turn", {{"id", "turn-sub"}, {"status", "inProgress"}, {"origin", origin}}}};
        auto const data = notify("turn/started", params, "turn-sub", kSubagent);
        ASSERT_TRUE(data);
        EXPECT_TRUE(json_strict_equal((*data)["origin"], origin));
    }
    notify("thread/tokenUsage/updated",
           Json{{"threadId", kSubagent}, {"tokenUsage", {{"last", {{"inputTokens", 5}}}}}}, "turn-sub", kSubagent);
    EXPECT_FALSE(operation_of("turn-sub"));
    EXPECT_TRUE(harness->operations().lock()->pending_turn_statuses.empty());
    // The journal takes it all the same, within a round of its persistence thread.
    EXPECT_TRUE(harness->journal().dirty() || harness->journal().revision() > revision);

    turn_event("turn/started", "turn-main", Json{{"status", "inProgress"}});
    drain_usage();
    EXPECT_TRUE(json_strict_equal(Json(usage_rows("SELECT turn_id FROM usage_turns")),
                                  Json::array({Json::array({"turn-main"})})));
}

TEST_F(TurnNotifications, RecordsTheTurnsUsage)
{
    auto const tokens = [](int input, int cached, int output) {
        return Json{{"threadId", kThread},
                    {"tokenUsage",
                     {{"modelContextWindow", 272000},
                      {"last", {{"inputTokens", input}, {"cachedInputTokens", cached}, {"outputTokens", output}}}}}};
    };
    turn_event("turn/started", "turn-1", Json{{"status", "inProgress"}});
    EXPECT_FALSE(notify("thread/tokenUsage/updated", tokens(100, 60, 10), "turn-1"));
    EXPECT_FALSE(notify("thread/tokenUsage/updated", tokens(200, 150, 20), "turn-1"));
    EXPECT_FALSE(notify("thread/tokenUsage/updated", tokens(150, 0, 5), "turn-1"));
    EXPECT_FALSE(notify("thread/tokenUsage/updated", tokens(1, 1, 1)));  // no turn: nothing to count it against
    turn_event("turn/completed", "turn-1", Json{{"status", "completed"}});
    turn_event("turn/completed", "turn-2", Json{{"status", Json{{"failed", nullptr}}}});
    drain_usage();

    auto const rows = usage_rows(
        "SELECT turn_id,thread_id,engine,status,calls,first_context,max_context,last_context,window,tokens,source,"
        "ended_ms IS NOT NULL,started_ms IS NOT NULL FROM usage_turns ORDER BY turn_id");
    std::vector<Json> const expected = {
        Json::array({"turn-1", kThread, "codex", "completed", 3, 100, 200, 150, 272000,
                     R"({"codex":{"cache_read":210,"cache_write":0,"input":240,"output":35}})", "live", 1, 1}),
        // A status that is not a text is stored as the empty text.
        Json::array({"turn-2", kThread, "codex", "", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "live", 1,
                     1}),
    };
    EXPECT_TRUE(json_strict_equal(Json(rows), Json(expected))) << Json(rows);
}

TEST_F(TurnNotifications, KeepsAFailedTurnWhoseErrorReads)
{
    Json const known_error = {{"codexErrorInfo", "contextWindowExceeded"}};
    Json const failed = turn_event("turn/completed", "turn-1", Json{{"status", "failed"}, {"error", known_error}});
    EXPECT_EQ(text_of(failed, "status"), "failed");
    Json const unreadable = turn_event("turn/completed", "turn-2", Json{{"status", "failed"}, {"error", nullptr}});
    EXPECT_EQ(text_of(unreadable, "status"), "failed");
    turn_event("turn/completed", "turn-3", Json{{"status", "completed"}, {"error", known_error}});
    Json subagent_params = {{"threadId", kSubagent},
                            {"turn", {{"id", "turn-4"}, {"status", "failed"}, {"error", {{"codexErrorInfo", "x"}}}}}};
    notify("turn/completed", subagent_params, "turn-4", kSubagent);

    auto const failures = turn_failures::load_turn_failures(core_dir);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_TRUE(json_strict_equal(
        failures[0], Json{{"code", "contextWindowExceeded"}, {"thread_id", kThread}, {"turn_id", "turn-1"}}))
        << failures[0];
}

TEST_F(TurnNotifications, DropsATurnNotificationWithoutATurnId)
{
    auto const revision = harness->journal().revision();
    EXPECT_FALSE(notify("turn/started", Json{{"threadId", kThread}, {"turn", {{"status", "inProgress"}}}}));
    EXPECT_EQ(harness->journal().revision(), revision);
}

TEST_F(TurnNotifications, ProjectsItemsByType)
{
    std::string const long_model(100, 'm');
    struct Case {
        Json item;
        Json expected;
    } const cases[] = {
        {{{"id", "i1"},
          {"type", "userMessage"},
          {"status", "completed"},
          {"clientId", "c1"},
          {"content",
           Json::array({{{"type", "text"}, {"text", "a"}},
                        {{"type", "image"}, {"text", "no"}},
                        {{"type", "text"}, {"text", 7}},
                        {{"type", "text"}, {"text", "b"}}})}},
         {{"item_id", "i1"}, {"type", "userMessage"}, {"status", "completed"}, {"client_id", "c1"}, {"text", "a\nb"}}},
        {{{"id", "i2"}, {"type", "userMessage"}, {"content", "plain"}},
         {{"item_id", "i2"}, {"type", "userMessage"}, {"status", nullptr}, {"client_id", nullptr}}},
        {{{"type", "agentMessage"}, {"text", "hola"}, {"phase", "final"}, {"extra", 1}},
         {{"item_id", nullptr}, {"type", "agentMessage"}, {"status", nullptr}, {"text", "hola"}, {"phase", "final"}}},
        {{{"id", "i3"}, {"type", "commandExecution"}, {"command", "ls"}, {"exitCode", 0}, {"aggregatedOutput", "x"}},
         {{"item_id", "i3"},
          {"type", "commandExecution"},
          {"status", nullptr},
          {"command", "ls"},
          {"result", {{"exit_code", 0}, {"output", "x"}}}}},
        {{{"id", "i4"}, {"type", "fileChange"}, {"changes", Json::array({1})}},
         {{"item_id", "i4"}, {"type", "fileChange"}, {"status", nullptr}, {"changes", Json::array({1})}}},
        {{{"id", "i5"}, {"type", "webSearch"}, {"query", std::string(4096, 'q')}},
         {{"item_id", "i5"}, {"type", "webSearch"}, {"status", nullptr}, {"query", std::string(4096, 'q')}}},
        {{{"id", "i6"}, {"type", "webSearch"}, {"query", std::string(5000, 'q')}},
         {{"item_id", "i6"}, {"type", "webSearch"}, {"status", nullptr}}},
        {{{"id", "i7"}, {"type", "limitWait"}, {"resetsAt", 1700000000}, {"engine", "claude"}, {"model", long_model},
          {"accounts", 2}},
         {{"item_id", "i7"},
          {"type", "limitWait"},
          {"status", nullptr},
          {"resets_at", 1700000000},
          {"engine", "claude"},
          {"limit_model", std::string(80, 'm')},
          {"limit_accounts", 2}}},
        {{{"id", "i8"}, {"type", "limitWait"}, {"resetsAt", -1}, {"engine", "Codex"}, {"model", 5}, {"accounts", 1.5}},
         {{"item_id", "i8"},
          {"type", "limitWait"},
          {"status", nullptr},
          {"resets_at", nullptr},
          {"engine", nullptr},
          {"limit_model", nullptr},
          {"limit_accounts", nullptr}}},
        {{{"id", "i9"}, {"type", "imageGeneration"}, {"status", "inProgress"}},
         {{"item_id", "i9"},
          {"type", "imageGeneration"},
          {"status", "inProgress"},
          {"image_result", {{"status", "generating"}, {"format", "png"}, {"state", "pending"}}}}},
        // A native sub-agent step reads as the history shows it.
        {{{"id", "i10"}, {"type", "collabAgentToolCall"}, {"tool", "spawn"}, {"status", "completed"},
          {"receiverThreadIds", Json::array({"child-1"})}},
         {{"item_id", "i10"},
          {"type", "collabToolCall"},
          {"status", "completed"},
          {"tool", "spawn"},
          {"sender_thread_id", nullptr},
          {"receiver_thread_ids", Json::array({"child-1"})},
          {"result", {{"source", "codex_native_subagents"}, {"status", "completed"}}}}},
    };
    for (auto const& c : cases) {
        Json const data = item_event("item/started", c.item);
        EXPECT_TRUE(json_strict_equal(data, c.expected)) << "got " << data << "\nwant " << c.expected;
    }
}

TEST_F(TurnNotifications, AttachesTheImagesOfACompletedItem)
{
    Json const item = {{"id", "i1"},
                       {"type", "mcpToolCall"},
                       {"images", Json::array({{{"sha256", kDigest}, {"mime", "image/png"}, {"path", "/x"}},
                                               {{"sha256", "nope"}, {"mime", "image/png"}}})}};
    EXPECT_FALSE(item_event("item/started", item).contains("images"));
    Json const data = item_event("item/completed", item);
    Json const kept = {{"sha256", kDigest}, {"mime", "image/png"}, {"width", nullptr}, {"height", nullptr}};
    EXPECT_TRUE(json_strict_equal(data["images"], Json::array({kept}))) << data;
    Json const without = {{"id", "i2"}, {"type", "mcpToolCall"}, {"images", Json::array({{{"sha256", "nope"}}})}};
    EXPECT_FALSE(item_event("item/completed", without).contains("images"));
}

TEST_F(TurnNotifications, FillsAToolCallWithoutDetailsFromItsRecordedStep)
{
    auto const step = [](std::string_view turn, std::string_view tool, std::string_view code) {
        Json const content = Json::array({{{"type", "text"}, {"text", R"({"calls":[],"ok":true})"}}});
        return Json{{"turn", turn},
                    {"tool", tool},
                    {"wire", "1"},
                    {"view", {{"arguments", {{"code", code}}}, {"result", {{"content", content}}}}}};
    };
    Json const steps = Json::array({step("turn-1", "guion", "old()"), step("turn-1", "guion", "new()"),
                                    step("turn-2", "guion", "other()"), step("turn-1", "aviso_visto", "x")});
    std::filesystem::create_directories(core_dir / "codex" / "tool-steps");
    std::ofstream(core_dir / "codex" / "tool-steps" / (std::string(kThread) + ".json")) << steps.dump();

    Json const bare = {{"id", "i1"}, {"type", "mcpToolCall"}, {"server", "zolk_integrations"}, {"tool", "guion"}};
    Json const filled = item_event("item/completed", bare);
    ASSERT_TRUE(filled.contains("guion")) << filled;
    EXPECT_EQ(text_of(filled["guion"], "code"), "new()");
    EXPECT_TRUE(json_strict_equal(filled["guion"]["ok"], true));

    // Only a completed call of the turn is filled, and never one that came with its own arguments.
    EXPECT_FALSE(item_event("item/started", bare).contains("guion"));
    EXPECT_FALSE(item_event("item/completed", bare, "turn-3").contains("guion"));
    EXPECT_FALSE(item_event("item/completed", bare, std::nullopt).contains("guion"));
    Json detailed = bare;
    detailed["arguments"] = {{"code", "own()"}};
    detailed["result"] = {{"content", Json::array({{{"type", "text"}, {"text", R"({"calls":[]})"}}})}};
    EXPECT_EQ(text_of(item_event("item/completed", detailed)["guion"], "code"), "own()");
}

TEST_F(TurnNotifications, KeepsTheLastNonEmptyBackgroundTaskList)
{
    Json const tasks = Json::array({{{"id", "b1"}}});
    auto data = notify("thread/backgroundTasks", Json{{"threadId", kThread}, {"tasks", tasks}});
    ASSERT_TRUE(data);
    EXPECT_TRUE(json_strict_equal(*data, Json{{"tasks", tasks}}));
    EXPECT_TRUE(json_strict_equal(harness->turn_records().background_tasks_of(kThread).value(), tasks));

    for (Json const& params : {Json{{"threadId", kThread}}, Json{{"threadId", kThread}, {"tasks", "x"}},
                               Json{{"threadId", kThread}, {"tasks", Json::array()}}}) {
        harness->turn_records().set_background_tasks(kThread, tasks);
        data = notify("thread/backgroundTasks", params);
        ASSERT_TRUE(data);
        EXPECT_TRUE(json_strict_equal(*data, Json{{"tasks", Json::array()}})) << params;
        EXPECT_FALSE(harness->turn_records().background_tasks_of(kThread).has_value()) << params;
    }
}

TEST_F(TurnNotifications, ProjectsDeltasAndGoals)
{
    struct Case {
        std::string_view method;
        Json params;
        std::optional<Json> expected;
    } const cases[] = {
        {"item/agentMessage/delta", {{"itemId", "i1"}, {"delta", "ho"}}, Json{{"item_id", "i1"}, {"delta", "ho"}}},
        {"item/agentMessage/delta", Json::object(), Json{{"item_id", nullptr}, {"delta", nullptr}}},
        {"thread/goal/updated", {{"goal", {{"objective", "o"}}}, {"verdict", "pending"}},
         Json{{"goal", {{"objective", "o"}}}, {"verdict", "pending"}}},
        {"thread/goal/cleared", {{"goal", 1}}, Json::object()},
        {"thread/status/changed", {{"status", {{"type", "idle"}}}}, std::nullopt},
        {"thread/started", Json::object(), std::nullopt},
    };
    for (auto const& c : cases) {
        auto const data = notify(c.method, c.params, "turn-1");
        ASSERT_EQ(data.has_value(), c.expected.has_value()) << c.method;
        if (data) {
            EXPECT_TRUE(json_strict_equal(*data, *c.expected)) << c.method << ": " << *data;
        }
    }
}

}  // namespace
}  // namespace zolk::harness
