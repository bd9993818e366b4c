#include "harness/threads/thread_resume.hpp"

#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "browser_tools_mcp/browser_tool_scopes.hpp"
#include "chat_tools/tool_bindings.hpp"
#include "execution_policy/execution_policy_overrides.hpp"
#include "harness/threads/attached_tools.hpp"
#include "harness/connection/connect_engine.hpp"
#include "harness/connection/engine_queries.hpp"
#include "harness/connection/engine_request.hpp"
#include "harness/execution_policy.hpp"
#include "harness/harness.hpp"
#include "harness/harness_errors.hpp"
#include "harness/journal/journal_persistence.hpp"
#include "harness/accounts/model_account.hpp"
#include "harness/accounts/model_catalog.hpp"
#include "harness/accounts/subagent_model_default.hpp"
#include "harness/threads/thread_config.hpp"
#include "harness/threads/thread_models.hpp"
#include "harness/threads/thread_tools_check.hpp"
#include "harness/turns/turn_state.hpp"
#include "mcp_servers/engine_mcp_config.hpp"
#include "model_defaults/engine_model_config.hpp"
#include "model_defaults/model_checks.hpp"

namespace zolk::harness {

namespace {

using model_defaults::Record;

bool is_directory(std::string const& folder)
{
    std::error_code ec;
    return std::filesystem::is_directory(folder, ec);
}

// The engine's answer runs the thread under the fixed policy in its folder, and is about this thread.
// Errors: execution_policy_mismatch, thread_mismatch.
Result<void> check_resume_answer(Json const& answer, std::string const& folder, std::string_view thread_id)
{
    ZOLK_TRY(verify_thread_policy(answer, folder));
    auto const thread = answer.is_object() ? answer.find("thread") : answer.end();
    if (!answer.is_object() || thread == answer.end() || json_string_member(*thread, "id") != thread_id)
        return std::unexpected(thread_mismatch());
    return {};
}

// "thread/resume" with a copy of the parameters, so that they can be sent again with a model.
boost::asio::awaitable<Result<Json>> send_resume(Harness& harness, Json const& params)
{
    Json copy = params;
    co_return co_await engine_request(harness, "thread/resume", std::move(copy));
}

boost::asio::awaitable<Result<void>> store_and_persist(Harness& harness, std::string_view thread_id,
                                                       Record const& record)
{
    store_choice_record(harness, thread_id, record);
    co_return co_await persist_journal_off_io(harness);
}

// Brings the thread's model in line with the defaults of its record's role. A thread without a record, or with an
// operation in flight, is left alone; so is one whose model the engine configuration fixes or that the program no
// longer manages. Gives the answer that now stands: the first one, or that of the second resume.
boost::asio::awaitable<Result<Json>> reconcile_thread_model(Harness& harness, std::string const& thread_id,
                                                            std::string const& folder, Json& params, Json answer)
{
    auto record = copy_choice_record(harness, thread_id);
    if (!record || thread_has_operation_in_flight(harness, thread_id))
        co_return answer;

    Json config_params{{"includeLayers", true}, {"cwd", folder}};
    auto config = co_await engine_request(harness, "config/read", std::move(config_params));
    ZOLK_CO_TRY(config);
    if (model_defaults::config_sets_model(*config)) {
        record->preserved = true;
        record->pending.reset();
        auto stored = co_await store_and_persist(harness, thread_id, *record);
        ZOLK_CO_TRY(stored);
        co_return answer;
    }
    if (!record->pending) {
        // The engine runs something the program did not apply last: someone else chose it; leave it be from now on.
        auto const running = model_defaults::read_model_choice(answer);
        if (!running || *running != record->last_applied) {
            record->preserved = true;
            auto stored = co_await store_and_persist(harness, thread_id, *record);
            ZOLK_CO_TRY(stored);
            co_return answer;
        }
    }
    if (record->preserved)
        co_return answer;

    auto binding = co_await resolve_account_model(harness, record->role);
    ZOLK_CO_TRY(binding);
    if (!*binding)
        co_return answer;
    auto const choice = (*binding)->choice;
    auto checked = co_await check_model_account(harness, (*binding)->account_fingerprint, (*binding)->generation);
    ZOLK_CO_TRY(checked);

    if (choice != record->last_applied || record->pending) {
        // Recorded before the request, so that a choice the engine may already run survives a failure from here on.
        record->pending = choice;
        auto stored = co_await store_and_persist(harness, thread_id, *record);
        ZOLK_CO_TRY(stored);
        model_defaults::model_config_overrides(choice, params);
        auto second = co_await send_resume(harness, params);
        ZOLK_CO_TRY(second);
        answer = std::move(*second);
        ZOLK_CO_TRY(check_resume_answer(answer, folder, thread_id));
    }
    ZOLK_CO_TRY(model_defaults::require_confirmed_model(choice, answer));
    record->last_applied = choice;
    record->pending.reset();
    auto stored = co_await store_and_persist(harness, thread_id, *record);
    ZOLK_CO_TRY(stored);
    co_return answer;
}

}  // namespace

boost::asio::awaitable<Result<Json>> resume_thread(std::shared_ptr<Harness> harness, std::string thread_id,
                                                   std::string instructions)
{
    // Only threads of the registry are resumed, whatever the engine itself knows; both refusals come before the
    // engine is touched.
    auto const folder = harness->threads().folder_of(thread_id);
    if (!folder)
        co_return std::unexpected(thread_denied());
    if (!is_directory(*folder))
        co_return std::unexpected(workspace_unavailable());

    auto connected = co_await connect_engine(harness);
    ZOLK_CO_TRY(connected);

    Json params = thread_request_terms(instructions);
    params["threadId"] = thread_id;
    params["cwd"] = *folder;
    // The adapters then answer without the thread's turns.
    if (engine_name(*harness) != "codex")
        params["turns"] = false;

    Json config = nullptr;
    auto const browser_tools = attached_browser_tools(*harness);
    if (browser_tools) {
        Result<Json> scope = [&] {
            auto state = harness->operations().lock();
            return browser_tools_mcp::browser_tools_mcp_scope(*browser_tools, thread_id, state->connection,
                                                              browser_tools_mcp::kBrowserToolsServer);
        }();
        ZOLK_CO_TRY(scope);
        config = std::move(*scope);
        append_developer_instructions(params, instructions, browser_tools_instructions());
    }
    params["config"] = execution_policy::execution_policy_overrides(config);

    auto subagent = co_await ensure_subagent_default(*harness, *folder, params);
    ZOLK_CO_TRY(subagent);

    auto const chat_tools = attached_chat_tools(*harness);
    if (chat_tools) {
        auto const generation = harness->operations().connection();
        ZOLK_CO_TRY_ASSIGN(auto bound, chat_tools::bind_chat_tools(*chat_tools, thread_id, generation, std::nullopt));
        put_config_entries(params, bound.config);
        append_developer_instructions(params, instructions, coordination_instructions());
    }
    mcp_servers::engine_mcp_server_config(harness->root(), params["config"]);

    auto first = co_await send_resume(*harness, params);
    ZOLK_CO_TRY(first);
    ZOLK_CO_TRY(check_resume_answer(*first, *folder, thread_id));
    if (auto const sent = json_string_member(params, "developerInstructions"))
        harness->usage().track_thread(thread_id, *sent);

    auto answer = co_await reconcile_thread_model(*harness, thread_id, *folder, params, std::move(*first));
    ZOLK_CO_TRY(answer);
    record_thread_model(*harness, thread_id, *answer);

    auto confirmed = co_await confirm_thread_tools(*harness, thread_id,
                                                   chat_tools ? ChatToolsAttached::yes : ChatToolsAttached::no,
                                                   browser_tools ? BrowserToolsAttached::yes : BrowserToolsAttached::no);
    ZOLK_CO_TRY(confirmed);
    co_return std::move(*answer);
}

}  // namespace zolk::harness
