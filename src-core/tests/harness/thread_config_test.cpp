#include <gtest/gtest.h>

#include "foundation/utf8.hpp"
#include "harness/threads/thread_config.hpp"
#include "harness/threads/thread_idle.hpp"
#include "harness_fixture.hpp"

namespace zolk::harness {
namespace {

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

// The idle check reads the harness's records only; no engine runs.
struct ThreadIdle : testing::HarnessFixture {
    void SetUp() override
    {
        create();
        harness->threads().register_thread("thread-a", dir.path().string());
    }
    void add_operation(std::string key, std::string thread_id, engine_state::TurnState state)
    {
        harness->operations().lock()->operations.emplace(
            key, engine_state::Operation{.key = key, .thread_id = std::move(thread_id), .fingerprint = "f",
                                         .state = state});
    }
    void set_record(Role role)
    {
        harness->models().put_default_record("thread-a", Json(model_defaults::record_to_json(
            {.role = role, .last_applied = {"gpt-6.1-sol", "medium"}, .preserved = false, .pending = std::nullopt})));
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
        harness->operations().lock()->operations.erase("open");
    }
    // Ownership comes first: an unknown thread is denied even with an open operation.
    add_operation("stray", "thread-x", TurnState::in_progress);
    EXPECT_TRUE(is_error(ensure_thread_idle(*harness, "thread-x", Role::agent), "thread_denied", 409,
                         "Esta conversación no pertenece al perfil de Zolk."));
    EXPECT_TRUE(is_error_code(ensure_thread_idle(*harness, "thread-A", Role::agent), "thread_denied"));
}

TEST_F(ThreadIdle, TheRecordFollowsTheChatsRoleAndOnlyAChangeIsWritten)
{
    auto const revision = [&] { return harness->journal().revision(); };
    auto const before = revision();
    ZOLK_EXPECT_OK(ensure_thread_idle(*harness, "thread-a", Role::principal));  // no record
    EXPECT_EQ(revision(), before);

    set_record(Role::agent);
    ZOLK_EXPECT_OK(ensure_thread_idle(*harness, "thread-a", Role::agent));  // unchanged role
    EXPECT_EQ(revision(), before);

    ZOLK_EXPECT_OK(ensure_thread_idle(*harness, "thread-a", Role::principal));
    EXPECT_EQ(revision(), before + 1);
    auto const record = model_defaults::record_from_json(harness->models().default_record("thread-a").value());
    ASSERT_TRUE(record);
    EXPECT_EQ(*record, (model_defaults::Record{.role = Role::principal,
                                               .last_applied = {"gpt-6.1-sol", "medium"},
                                               .preserved = false,
                                               .pending = std::nullopt}));
}

}  // namespace
}  // namespace zolk::harness
