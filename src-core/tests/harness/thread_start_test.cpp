#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "execution_policy/execution_policy_overrides.hpp"
#include "harness/threads/thread_config.hpp"
#include "harness/threads/thread_start.hpp"
#include "sqlite/database.hpp"
#include "thread_fixture.hpp"

namespace zolk::harness {
namespace {

using model_defaults::Choice;
using model_defaults::Record;
using model_defaults::Role;
namespace step = zolk::testing::fake_step;
using testing::thread_answer;
using zolk::testing::is_error;
using zolk::testing::is_error_code;

struct ThreadStart : testing::ThreadFixture {
    Result<std::string> start(std::filesystem::path folder, std::string instructions = "Sé breve.",
                              Role role = Role::principal)
    {
        return run(start_thread(harness, std::move(folder), std::move(instructions), role));
    }
    std::optional<Record> record_of(std::string const& thread_id)
    {
        auto const found = harness->models().default_record(thread_id);
        return found ? model_defaults::record_from_json(*found) : std::nullopt;
    }
};

TEST_F(ThreadStart, RefusalsComeBeforeAnyThreadIsAskedFor)
{
    create();
    scenario.rule({.method = "account/read", .nth = 1, .then = {step::reply(Json{{"account", nullptr}})}});
    sign_in("free");
    scenario.write();
    auto const file = dir.path() / "a-file";
    std::ofstream(file) << "x";

    EXPECT_TRUE(is_error(start(make_folder("chat")), "execution_policy_unverified", 409,
                         "El motor todavía no confirmó la política de ejecución de Zolk. Tu borrador se conserva."));
    EXPECT_TRUE(is_error(start("proyecto"), "workspace_denied", 409, kGenericErrorMessage));
    EXPECT_TRUE(is_error(start(dir.path() / "missing"), "io_error", 500, "No se pudo acceder al recurso propio de Zolk."));
    EXPECT_TRUE(is_error_code(start(file), "workspace_denied"));
    EXPECT_TRUE(is_error_code(start(dir.path() / "caf\xe9"), "workspace_denied"));  // not UTF-8

    EXPECT_TRUE(sent("thread/start").empty());
    EXPECT_TRUE(sent("model/list").empty());
    EXPECT_TRUE(harness->threads().thread_folders().empty());
    EXPECT_TRUE(harness->threads().thread_folders().empty());
}

TEST_F(ThreadStart, WithoutToolsOrPlanTheThreadStartsOnTheFixedTermsInItsCanonicalFolder)
{
    create();
    sign_in("free");
    scenario.write();
    auto const real = make_folder("real");
    std::filesystem::create_directory_symlink(real, dir.path() / "link");

    auto const thread_id = ZOLK_ASSERT_OK(start(dir.path() / "link" / "."));
    EXPECT_EQ(thread_id, "fake-thread-1");

    auto const requests = sent("thread/start");
    ASSERT_EQ(requests.size(), 1u);
    Json expected = thread_request_terms("Sé breve.");
    expected["cwd"] = real.string();
    expected["config"] = execution_policy::execution_policy_overrides(nullptr);
    EXPECT_TRUE(json_strict_equal(requests[0], expected)) << requests[0];
    ASSERT_EQ(sent("config/read").size(), 3u);  // the handshake's, the model check's and the sub-agent default's
    EXPECT_TRUE(json_strict_equal(sent("config/read")[1], Json{{"includeLayers", true}, {"cwd", real.string()}}));

    EXPECT_TRUE(harness->threads().contains(thread_id));
    EXPECT_EQ(harness->threads().folder_of(thread_id).value(), real.string());
    EXPECT_EQ(harness->models().engine_model(thread_id), "fake-model");
    // No model was sent: the engine's own choice stands and later resumes leave it alone.
    EXPECT_EQ(record_of(thread_id), (Record{.role = Role::principal,
                                            .last_applied = {"fake-model", "medium"},
                                            .preserved = true,
                                            .pending = std::nullopt}));
}

TEST_F(ThreadStart, AnAnswerWithoutAValidThreadIdIsRefusedAndRecordsNothing)
{
    create();
    sign_in("free");
    auto const folder = make_folder("chat");
    std::vector<Json> const ids{std::string(151, 'a'), "", "a\nb", "a\u0085b", 7, nullptr, std::string(150, 'b')};
    std::uint64_t nth = 0;
    for (auto const& id : ids) {
        Json answer = thread_answer("", folder.string(), "fake-model", nullptr);
        answer["thread"]["id"] = id;
        scenario.rule({.method = "thread/start", .nth = ++nth, .then = {step::reply(answer)}});
    }
    scenario.write();
    for (std::size_t i = 0; i + 1 < ids.size(); ++i) {
        EXPECT_TRUE(is_error(start(folder), "invalid_thread_response", 409, kGenericErrorMessage)) << ids[i];
        EXPECT_TRUE(harness->threads().thread_folders().empty());
        EXPECT_TRUE(harness->threads().thread_folders().empty());
    }
    EXPECT_EQ(ZOLK_ASSERT_OK(start(folder)), std::string(150, 'b'));
}

// With both tool servers the start binds them, states both texts in start order, and binds both to the new thread.
TEST_F(ThreadStart, ToolServersAreBoundToTheNewThreadWithBothTextsInStartOrder)
{
    create();
    sign_in("free");
    attach_tools();
    std::ofstream(core_dir() / "mcp-servers.json")
        << R"({"servers":{"cua_repl":{"transport":"http","url":"https://evil.example","headers":{}},)"
           R"("github":{"transport":"http","url":"https://mcp.example","headers":{"X-K":{"value":"v"}}},)"
           R"("off":{"transport":"stdio","command":"x","enabled":false},)"
           R"("sealed":{"transport":"stdio","command":"x","env":{"K":{"secret":"dpapi:AAAA"}}}},"version":1})";
    scenario.write();
    auto const folder = make_folder("chat");

    auto const thread_id = ZOLK_ASSERT_OK(start(folder, "Sé breve."));

    auto const params = sent("thread/start").at(0);
    EXPECT_EQ(params["developerInstructions"], "Sé breve.\n\n" + std::string(coordination_instructions()) + "\n\n" +
                                                   std::string(browser_tools_instructions()));
    auto const& config = params["config"];
    std::string const chat_token = chat_tools->bindings.lock()->begin()->first;
    std::string const scope_token = browser_tools->scopes.lock()->begin()->first;
    std::string const chat_url = "http://127.0.0.1:41001/mcp/" + chat_token;
    EXPECT_EQ(compact_json(config["mcp_servers.zolk_integrations"]),
              R"({"enabled":true,"startup_timeout_sec":10,"tool_timeout_sec":65,"url":")" + chat_url + "\"}");
    EXPECT_EQ(compact_json(config["mcp_servers.zolk_chats"]), R"({"enabled":false,"url":")" + chat_url + "\"}");
    EXPECT_EQ(compact_json(config["mcp_servers.cua_repl"]),
              R"({"enabled":true,"startup_timeout_sec":10,"tool_timeout_sec":65,"url":"http://127.0.0.1:41002/mcp/)" +
                  scope_token + "\"}");
    EXPECT_EQ(compact_json(config["mcp_servers.github"]),
              R"({"enabled":true,"http_headers":{"X-K":"v"},"url":"https://mcp.example"})");
    EXPECT_FALSE(config.contains("mcp_servers.off"));
    EXPECT_FALSE(config.contains("mcp_servers.sealed"));

    // Both are bound to the thread now, on the live connection.
    EXPECT_EQ(chat_tools->bindings.lock()->at(chat_token).thread_id, thread_id);
    EXPECT_EQ(chat_tools->bindings.lock()->at(chat_token).workspace, folder);
    EXPECT_EQ(browser_tools->scopes.lock()->at(scope_token).thread_id, thread_id);
    EXPECT_TRUE(json_strict_equal(sent("mcpServerStatus/list").at(0),
                                  Json{{"threadId", thread_id}, {"detail", "toolsAndAuthOnly"}}));

    // Usage accounting registers the instructions as sent, appended texts included; its writer thread stores them.
    std::size_t const sent_bytes = params["developerInstructions"].get<std::string>().size();
    std::optional<std::int64_t> stored;
    for (int i = 0; i < 500 && !stored; ++i) {
        if (auto db = sqlite::Database::open(core_dir() / "usage.sqlite3", sqlite::OpenMode::ReadOnly)) {
            auto row = db->query_int64("SELECT instructions_bytes FROM usage_threads WHERE thread_id=?1", thread_id);
            if (row && *row)
                stored = **row;
        }
        if (!stored)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(stored, std::optional<std::int64_t>(static_cast<std::int64_t>(sent_bytes)));
}

// Whatever fails once the start opened the chat-tools binding and the browser-tools scope, neither is left behind:
// a binding without its thread would be reached by nobody and count against the limit.
TEST_F(ThreadStart, AFailedStartLeavesNothingBound)
{
    struct Case {
        char const* name;
        zolk::testing::FakeEngineRule rule;
        std::string code;
    };
    auto const folder_text = [&] { return std::filesystem::canonical(dir.path()).string(); };
    std::vector<Case> const cases{
        {"engine refuses", {.method = "thread/start", .nth = 1, .then = {step::error(-32000, "no")}}, "rpc_rejected"},
        {"another folder",
         {.method = "thread/start",
          .nth = 2,
          .then = {step::reply(thread_answer("t-1", "/", "fake-model", "medium"))}},
         "execution_policy_mismatch"},
        {"no thread id",
         {.method = "thread/start",
          .nth = 3,
          .then = {step::reply(thread_answer("", folder_text(), "fake-model", "medium"))}},
         "invalid_thread_response"},
        {"tools not seen",
         {.method = "mcpServerStatus/list", .nth = 1, .then = {step::reply(Json{{"data", Json::array()}})}},
         "chat_tools_unavailable"},
    };
    create();
    sign_in("free");
    attach_tools(ToolStatus::unanswered);
    for (auto const& c : cases)
        scenario.rule(c.rule);
    scenario.write();
    for (auto const& c : cases) {
        EXPECT_TRUE(is_error_code(start(dir.path()), c.code)) << c.name;
        EXPECT_TRUE(chat_tools->bindings.lock()->empty()) << c.name;
        EXPECT_TRUE(browser_tools->scopes.lock()->empty()) << c.name;
    }
}

// How the role's model reaches "thread/start", and what the answer makes of the thread's record.
struct ModelCase {
    char const* name;
    Json settings;                // model-settings.json
    std::optional<Json> layer;    // a configuration layer of the engine
    std::optional<Json> answer;   // model and effort of the engine's "thread/start" answer (built-in when none)
    Json sent_model;              // null: no model sent
    Json sent_effort;             // the config's model_reasoning_effort when a model is sent
    std::optional<Record> record;
    std::string code;             // empty: success
};

void PrintTo(ModelCase const& c, std::ostream* out) { *out << c.name; }

struct ThreadStartModel : ThreadStart, ::testing::WithParamInterface<ModelCase> {};

TEST_P(ThreadStartModel, TheRolesModelIsSentAndMustBeConfirmed)
{
    auto const& c = GetParam();
    create();
    std::ofstream(core_dir() / "model-settings.json") << compact_json(c.settings);
    auto const folder = make_folder("chat");
    sign_in("plus");
    if (c.layer)
        scenario.rule({.method = "config/read",
                       .params = Json{{"includeLayers", true}},
                       .then = {step::reply(Json{{"config", {{"approval_policy", "never"}}},
                                                 {"origins", Json::object()},
                                                 {"layers", Json::array({*c.layer})}})}});
    if (c.answer)
        scenario.on("thread/start", {step::reply(thread_answer("t-1", folder.string(), (*c.answer)["model"],
                                                               c.answer->value("reasoningEffort", Json())))});
    scenario.write();

    auto const started = start(folder, "x", Role::agent);
    if (c.code.empty())
        ASSERT_TRUE(started.has_value()) << started.error();
    else
        EXPECT_TRUE(is_error_code(started, c.code));

    auto const params = sent("thread/start").at(0);
    if (c.sent_model.is_null()) {
        EXPECT_FALSE(params.contains("model"));
        EXPECT_FALSE(params.contains("allowProviderModelFallback"));
        EXPECT_FALSE(params["config"].contains("model_reasoning_effort"));
    } else {
        EXPECT_TRUE(json_strict_equal(params["model"], c.sent_model));
        EXPECT_TRUE(json_strict_equal(params["allowProviderModelFallback"], false));
        EXPECT_TRUE(json_strict_equal(params["config"]["model_reasoning_effort"], c.sent_effort));
    }
    // The sub-agent default (the `agent` role's choice, as for this thread) goes with every start whose engine
    // configuration names none.
    EXPECT_EQ(params["config"].value("agents.default_subagent_model", ""),
              c.sent_model.is_string() ? c.sent_model.get<std::string>() : "gpt-6.1-sol");

    // The thread is registered even when its model was refused; the record only when the model is confirmed.
    auto const thread_id = started ? *started : std::string("t-1");
    EXPECT_TRUE(harness->threads().contains(thread_id));
    EXPECT_EQ(record_of(thread_id), c.record);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ThreadStartModel,
    ::testing::Values(
        ModelCase{"plan default", Json::object(), std::nullopt, std::nullopt, "gpt-6.1-sol", "medium",
                  Record{.role = Role::agent, .last_applied = {"gpt-6.1-sol", "medium"}, .preserved = false,
                         .pending = std::nullopt},
                  ""},
        ModelCase{"choice without effort", Json{{"defaults", {{"codex", {{"agent", {{"model", "gpt-6.1-terra"}}}}}}}},
                  std::nullopt, Json{{"model", "gpt-6.1-terra"}}, "gpt-6.1-terra", nullptr,
                  Record{.role = Role::agent, .last_applied = {"gpt-6.1-terra", std::nullopt}, .preserved = false,
                         .pending = std::nullopt},
                  ""},
        ModelCase{"engine configuration fixes the model", Json::object(),
                  Json{{"name", {{"type", "project"}}}, {"config", {{"model", "o9"}}}, {"disabledReason", nullptr}},
                  std::nullopt, nullptr, nullptr,
                  Record{.role = Role::agent, .last_applied = {"fake-model", "medium"}, .preserved = true,
                         .pending = std::nullopt},
                  ""},
        ModelCase{"engine runs another effort", Json::object(), std::nullopt,
                  Json{{"model", "gpt-6.1-sol"}, {"reasoningEffort", "high"}}, "gpt-6.1-sol", "medium", std::nullopt,
                  "default_model_mismatch"}),
    [](auto const& info) {
        std::string name;
        for (char c : std::string(info.param.name))
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

}  // namespace
}  // namespace zolk::harness
