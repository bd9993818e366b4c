#include <gtest/gtest.h>

#include "foundation/utf8.hpp"
#include "harness/thread_config.hpp"
#include "harness/thread_idle.hpp"
#include "harness/thread_model_terms.hpp"
#include "harness_fixture.hpp"

namespace zolk::harness {
namespace {

using model_defaults::Choice;
using model_defaults::Role;
using zolk::testing::is_error;
using zolk::testing::is_error_code;

TEST(ThreadConfig, AppendedTextsAreSingleParagraphsOfTheirShippedSize)
{
    struct Case {
        std::string_view text;
        std::size_t bytes;
        std::size_t characters;
        std::string_view begins;
        std::string_view ends;
    };
    for (auto const& c : {Case{coordination_instructions(), 9393, 9367, "Coordination in Zolk.", "Principal chat only."},
                          Case{browser_tools_instructions(), 7518, 7506,
                               "Browser tools: use the attached cua_repl js tool", "full parity is not claimed."}}) {
        EXPECT_EQ(c.text.size(), c.bytes) << c.begins;
        EXPECT_EQ(utf8_length(c.text), c.characters) << c.begins;
        EXPECT_TRUE(is_valid_utf8(c.text)) << c.begins;
        EXPECT_TRUE(c.text.starts_with(c.begins));
        EXPECT_TRUE(c.text.ends_with(c.ends)) << c.begins;
        EXPECT_EQ(c.text.find_first_of("\r\n"), std::string_view::npos) << c.begins;
    }
}

TEST(ThreadConfig, ExecutionPolicyOverridesSetTheFixedEntriesWhateverCameBefore)
{
    std::string const fixed =
        R"("agents.enabled":false,"features.apps":false,)"
        R"("features.code_mode.direct_only_tool_namespaces":["zolk_integrations","cua_repl"],)"
        R"("features.multi_agent":false,"features.multi_agent_v2":false,"features.plugins":false,)";
    struct Case {
        char const* name;
        Json before;
        std::string after;
    };
    std::vector<Case> const cases{
        {"nothing", nullptr, "{" + fixed + R"("web_search":"live"})"},
        {"not an object", Json::array({1}), "{" + fixed + R"("web_search":"live"})"},
        {"old switches and other entries",
         Json{{"features.collab", true},
              {"features.multi_agent_mode", "on"},
              {"agents.max_concurrent_threads_per_session", 4},
              {"features.apps", true},
              {"web_search", "cached"},
              {"mcp_servers.github", {{"url", "https://x"}}}},
         "{" + fixed + R"("mcp_servers.github":{"url":"https://x"},"web_search":"live"})"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(compact_json(execution_policy_overrides(c.before)), c.after) << c.name;
}

TEST(ThreadConfig, AppendedInstructionsFallBackToTheCallersTextAndEntriesReplaceByKey)
{
    Json params = thread_request_terms("Hola.");
    EXPECT_EQ(compact_json(params),
              R"({"approvalPolicy":"never","developerInstructions":"Hola.","sandbox":"danger-full-access"})");
    append_developer_instructions(params, "Hola.", "A");
    append_developer_instructions(params, "Hola.", "B");
    EXPECT_EQ(params["developerInstructions"], "Hola.\n\nA\n\nB");
    params["developerInstructions"] = 7;
    append_developer_instructions(params, "Hola.", "C");
    EXPECT_EQ(params["developerInstructions"], "Hola.\n\nC");

    put_config_entries(params, Json{{"mcp_servers.x", 1}});
    put_config_entries(params, Json{{"mcp_servers.x", 2}, {"mcp_servers.y", 3}});
    EXPECT_EQ(compact_json(params["config"]), R"({"mcp_servers.x":2,"mcp_servers.y":3})");
}

TEST(ThreadConfig, OnlyTheEnginesOwnConfigurationFixesTheModel)
{
    auto origin = [](char const* type) { return Json{{"name", {{"type", type}}}, {"version", "1"}}; };
    auto layer = [](char const* type, Json config, Json disabled) {
        return Json{{"name", {{"type", type}}}, {"config", std::move(config)}, {"disabledReason", std::move(disabled)}};
    };
    struct Case {
        char const* name;
        Json answer;
        bool fixed;
    };
    std::vector<Case> const cases{
        {"nothing set", Json{{"config", Json::object()}, {"origins", Json::object()}, {"layers", Json::array()}}, false},
        {"packaged model", Json{{"config", {{"model", "m"}}}, {"origins", {{"model", origin("packagedDefaults")}}}},
         false},
        {"user model", Json{{"config", {{"model", "m"}}}, {"origins", {{"model", origin("user")}}}}, true},
        {"effort without origin", Json{{"config", {{"model_reasoning_effort", "high"}}}}, true},
        {"null model", Json{{"config", {{"model", nullptr}}}}, false},
        {"project layer", Json{{"config", Json::object()}, {"layers", {layer("project", {{"model", "m"}}, nullptr)}}},
         true},
        {"disabled layer",
         Json{{"config", Json::object()}, {"layers", {layer("project", {{"model", "m"}}, "untrusted")}}}, false},
        {"packaged layer",
         Json{{"config", Json::object()}, {"layers", {layer("packagedDefaults", {{"model", "m"}}, nullptr)}}}, false},
    };
    for (auto const& c : cases)
        EXPECT_EQ(config_sets_model(c.answer), c.fixed) << c.name;
}

TEST(ThreadConfig, TheEngineMustRunExactlyTheChoiceSent)
{
    Json params{{"config", "broken"}};
    model_config_overrides(Choice{"gpt-6.1-terra", std::nullopt}, params);
    EXPECT_EQ(compact_json(params), R"({"config":{"model_reasoning_effort":null},"model":"gpt-6.1-terra"})");

    struct Case {
        Choice choice;
        Json answer;
        bool confirmed;
    };
    std::vector<Case> const cases{
        {{"gpt-6.1-sol", "medium"}, Json{{"model", "gpt-6.1-sol"}, {"reasoningEffort", "medium"}}, true},
        {{"gpt-6.1-sol", "medium"}, Json{{"model", "gpt-6.1-sol"}, {"reasoningEffort", "high"}}, false},
        {{"gpt-6.1-sol", "medium"}, Json{{"model", "gpt-6.1-sol"}}, false},
        {{"gpt-6.1-sol", std::nullopt}, Json{{"model", "gpt-6.1-sol"}}, true},
        {{"gpt-6.1-sol", std::nullopt}, Json{{"model", "gpt-6.1-sol"}, {"reasoningEffort", "low"}}, false},
        {{"gpt-6.1-sol", "medium"}, Json{{"model", "gpt-6.1-terra"}, {"reasoningEffort", "medium"}}, false},
    };
    for (auto const& c : cases) {
        auto const result = require_confirmed_model(c.choice, c.answer);
        if (c.confirmed)
            EXPECT_TRUE(result.has_value()) << compact_json(c.answer);
        else
            EXPECT_TRUE(is_error(result, "default_model_mismatch", 409,
                                 "El motor no confirmó el modelo y razonamiento solicitados. Zolk no enviará el "
                                 "mensaje con una sustitución."))
                << compact_json(c.answer);
    }
}

// The idle check reads the harness's records only; no engine runs.
struct ThreadIdle : testing::HarnessFixture {
    void SetUp() override
    {
        create();
        harness->threads.lock()->emplace("thread-a", dir.path().string());
    }
    void add_operation(std::string key, std::string thread_id, engine_state::TurnState state)
    {
        harness->state.lock()->operations.emplace(
            key, engine_state::Operation{.key = key, .thread_id = std::move(thread_id), .fingerprint = "f",
                                         .state = state});
    }
    void set_record(Role role)
    {
        (*harness->model_defaults.lock())["thread-a"] = Json(model_defaults::record_to_json(
            {.role = role, .last_applied = {"gpt-6.1-sol", "medium"}, .preserved = false, .pending = std::nullopt}));
    }
};

TEST_F(ThreadIdle, AnOpenOperationOfTheThreadMakesItBusyHoweverOld)
{
    using engine_state::TurnState;
    add_operation("done", "thread-a", TurnState::completed);
    add_operation("stopped", "thread-a", TurnState::interrupted);
    add_operation("failed", "thread-a", TurnState::failed);
    add_operation("other", "thread-b", TurnState::in_progress);
    ZOLK_EXPECT_OK(ensure_thread_idle(*harness, "thread-a", Role::agent));

    for (auto state : {TurnState::sending, TurnState::in_progress, TurnState::uncertain, TurnState::interrupting}) {
        add_operation("open", "thread-a", state);
        EXPECT_TRUE(is_error(ensure_thread_idle(*harness, "thread-a", Role::agent), "thread_busy", 409,
                             kGenericErrorMessage))
            << engine_state::turn_state_name(state);
        harness->state.lock()->operations.erase("open");
    }
    // Ownership comes first: an unknown thread is denied even with an open operation.
    add_operation("stray", "thread-x", TurnState::in_progress);
    EXPECT_TRUE(is_error(ensure_thread_idle(*harness, "thread-x", Role::agent), "thread_denied", 409,
                         "Esta conversación no pertenece al perfil de Zolk."));
    EXPECT_TRUE(is_error_code(ensure_thread_idle(*harness, "thread-A", Role::agent), "thread_denied"));
}

TEST_F(ThreadIdle, TheRecordFollowsTheChatsRoleAndOnlyAChangeIsWritten)
{
    auto const revision = [&] { return harness->journal_revision.load(); };
    auto const before = revision();
    ZOLK_EXPECT_OK(ensure_thread_idle(*harness, "thread-a", Role::principal));  // no record
    EXPECT_EQ(revision(), before);

    set_record(Role::agent);
    ZOLK_EXPECT_OK(ensure_thread_idle(*harness, "thread-a", Role::agent));  // unchanged role
    EXPECT_EQ(revision(), before);

    ZOLK_EXPECT_OK(ensure_thread_idle(*harness, "thread-a", Role::principal));
    EXPECT_EQ(revision(), before + 1);
    auto const record = model_defaults::record_from_json(harness->model_defaults.lock()->at("thread-a"));
    ASSERT_TRUE(record);
    EXPECT_EQ(*record, (model_defaults::Record{.role = Role::principal,
                                               .last_applied = {"gpt-6.1-sol", "medium"},
                                               .preserved = false,
                                               .pending = std::nullopt}));
}

}  // namespace
}  // namespace zolk::harness
