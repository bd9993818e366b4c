#include "harness/threads/thread_start.hpp"

#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "browser_tools_mcp/browser_tool_scopes.hpp"
#include "chat_tools/tool_bindings.hpp"
#include "execution_policy/execution_policy_overrides.hpp"
#include "foundation/utf8.hpp"
#include "harness/accounts/account_status.hpp"
#include "harness/threads/attached_tools.hpp"
#include "harness/connection/engine_request.hpp"
#include "harness/execution_policy.hpp"
#include "harness/harness.hpp"
#include "harness/journal/journal_persistence.hpp"
#include "harness/accounts/model_account.hpp"
#include "harness/accounts/model_catalog.hpp"
#include "harness/accounts/subagent_model_default.hpp"
#include "harness/threads/thread_config.hpp"
#include "harness/threads/thread_models.hpp"
#include "harness/threads/thread_tools_check.hpp"
#include "mcp_servers/engine_mcp_config.hpp"
#include "model_defaults/engine_model_config.hpp"
#include "model_defaults/model_checks.hpp"
#include "native_history/native_history_errors.hpp"
#include "path_guard/guard_errors.hpp"

namespace zolk::harness {

namespace {

constexpr std::size_t kMaxThreadIdBytes = 150;

// The folder as the thread's folder everywhere: absolute, resolved (links followed), a directory, and a path that
// can be sent as text. Touches the disk only once the path passed the textual tests.
Result<std::filesystem::path> canonical_workspace_folder(std::filesystem::path const& folder)
{
    if (!folder.is_absolute() || !is_valid_utf8(folder.native()))
        return std::unexpected(path_guard::workspace_denied());
    std::error_code ec;
    auto canonical = std::filesystem::canonical(folder, ec);
    if (ec)
        return std::unexpected(io_error());
    if (!std::filesystem::is_directory(canonical, ec) || !is_valid_utf8(canonical.native()))
        return std::unexpected(path_guard::workspace_denied());
    return canonical;
}

// What the start opened on the chat's tool servers for a thread that does not exist yet. Released unless the start
// succeeds: a binding or scope left behind would carry no thread, be reached by nobody and count against the
// registries' limits.
class OpenedToolScopes {
public:
    OpenedToolScopes() = default;
    OpenedToolScopes(OpenedToolScopes const&) = delete;
    OpenedToolScopes& operator=(OpenedToolScopes const&) = delete;
    ~OpenedToolScopes()
    {
        if (m_kept)
            return;
        if (m_chat_tools && m_chat_token)
            chat_tools::release_tool_binding(*m_chat_tools, *m_chat_token);
        if (m_browser_tools && m_scope_token)
            browser_tools_mcp::release_browser_tools_scope(*m_browser_tools, *m_scope_token);
    }

    void opened_chat_binding(std::shared_ptr<chat_tools::ChatTools> tools, std::string token)
    {
        m_chat_tools = std::move(tools);
        m_chat_token = std::move(token);
    }
    void opened_browser_scope(std::shared_ptr<browser_tools_mcp::BrowserToolsEndpoint> endpoint, std::string token)
    {
        m_browser_tools = std::move(endpoint);
        m_scope_token = std::move(token);
    }
    void keep() { m_kept = true; }

private:
    std::shared_ptr<chat_tools::ChatTools> m_chat_tools;
    std::optional<std::string> m_chat_token;
    std::shared_ptr<browser_tools_mcp::BrowserToolsEndpoint> m_browser_tools;
    std::optional<std::string> m_scope_token;
    bool m_kept = false;
};

// The thread id inside the answer's `thread`. Errors: invalid_thread_response.
Result<std::string> answered_thread_id(Json const& answer)
{
    auto const thread = answer.is_object() ? answer.find("thread") : answer.end();
    std::optional<std::string> id;
    if (answer.is_object() && thread != answer.end())
        id = json_string_member(*thread, "id");
    if (!id || !is_valid_thread_id(*id))
        return std::unexpected(native_history::invalid_thread_response());
    return std::move(*id);
}

}  // namespace

bool is_valid_thread_id(std::string_view text)
{
    if (text.empty() || text.size() > kMaxThreadIdBytes)
        return false;
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t const c = next_utf8_char(text, pos);
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
            return false;
    }
    return true;
}

boost::asio::awaitable<Result<std::string>> start_thread(std::shared_ptr<Harness> harness,
                                                         std::filesystem::path folder, std::string instructions,
                                                         model_defaults::Role role)
{
    auto status = co_await engine_account_status(harness);
    ZOLK_CO_TRY(status);
    auto const ready = status->find("execution_ready");
    if (ready == status->end() || !json_strict_equal(*ready, true))
        co_return std::unexpected(execution_policy_unverified());

    ZOLK_CO_TRY_ASSIGN(auto const canonical, canonical_workspace_folder(folder));
    std::string const cwd = canonical.string();

    std::optional<ModelBinding> binding;
    Json config_params{{"includeLayers", true}, {"cwd", cwd}};
    auto config = co_await engine_request(*harness, "config/read", std::move(config_params));
    ZOLK_CO_TRY(config);
    if (!model_defaults::config_sets_model(*config)) {
        auto resolved = co_await resolve_account_model(*harness, role);
        ZOLK_CO_TRY(resolved);
        binding = std::move(*resolved);
    }

    OpenedToolScopes opened;
    std::optional<Json> browser_config;
    std::optional<std::string> scope_token;
    auto const browser_tools = attached_browser_tools(*harness);
    if (browser_tools) {
        Result<browser_tools_mcp::OpenedScope> scope = [&] {
            auto state = harness->operations().lock();
            return browser_tools_mcp::browser_tools_engine_config(*browser_tools, state->connection);
        }();
        ZOLK_CO_TRY(scope);
        opened.opened_browser_scope(browser_tools, scope->token);
        scope_token = std::move(scope->token);
        browser_config = std::move(scope->config);
    }

    Json params = thread_request_terms(instructions);
    params["cwd"] = cwd;
    params["config"] = execution_policy::execution_policy_overrides(nullptr);
    if (binding) {
        model_defaults::model_config_overrides(binding->choice, params);
        params["allowProviderModelFallback"] = false;
    }

    auto subagent = co_await ensure_subagent_default(*harness, canonical, params);
    ZOLK_CO_TRY(subagent);

    std::optional<std::string> chat_token;
    auto const chat_tools = attached_chat_tools(*harness);
    if (chat_tools) {
        auto const generation = harness->operations().connection();
        ZOLK_CO_TRY_ASSIGN(auto bound, chat_tools::bind_chat_tools(*chat_tools, std::nullopt, generation, canonical));
        opened.opened_chat_binding(chat_tools, bound.token);
        chat_token = bound.token;
        put_config_entries(params, bound.config);
        append_developer_instructions(params, instructions, coordination_instructions());
    }
    mcp_servers::engine_mcp_server_config(harness->root(), params["config"]);
    if (browser_config) {
        // Last, so that the program's own browser server replaces a person's server of the same name.
        put_config_entries(params, *browser_config);
        append_developer_instructions(params, instructions, browser_tools_instructions());
    }
    std::string const sent_instructions = json_string_member(params, "developerInstructions").value_or(instructions);

    if (binding) {
        auto checked = co_await check_model_account(*harness, binding->account_fingerprint, binding->generation);
        ZOLK_CO_TRY(checked);
    }
    auto answer = co_await engine_request(*harness, "thread/start", std::move(params));
    ZOLK_CO_TRY(answer);

    // From here on the thread exists in the engine.
    ZOLK_CO_TRY(verify_thread_policy(*answer, canonical));
    ZOLK_CO_TRY_ASSIGN(auto const thread_id, answered_thread_id(*answer));

    harness->threads().register_thread(thread_id, cwd);
    {
        auto registered = co_await persist_journal_off_io(*harness);
        ZOLK_CO_TRY(registered);
    }
    harness->usage().track_thread(thread_id, sent_instructions);
    record_thread_model(*harness, thread_id, *answer);
    if (binding)
        ZOLK_CO_TRY(model_defaults::require_confirmed_model(binding->choice, *answer));
    if (auto const running = model_defaults::read_model_choice(*answer)) {
        store_choice_record(*harness, thread_id,
                            model_defaults::Record{.role = role,
                                                   .last_applied = *running,
                                                   .preserved = !binding.has_value(),
                                                   .pending = std::nullopt});
        auto recorded = co_await persist_journal_off_io(*harness);
        ZOLK_CO_TRY(recorded);
    }

    if (chat_token) {
        Result<void> scoped = [&] {
            auto state = harness->operations().lock();
            return chat_tools::check_tool_binding_scope(*chat_tools, *chat_token, thread_id, state->connection);
        }();
        ZOLK_CO_TRY(scoped);
    }
    if (scope_token) {
        Result<void> scoped = [&] {
            auto state = harness->operations().lock();
            return browser_tools_mcp::check_browser_tools_scope(*browser_tools, *scope_token, thread_id,
                                                                state->connection);
        }();
        ZOLK_CO_TRY(scoped);
    }

    auto confirmed = co_await confirm_thread_tools(*harness, thread_id,
                                                   chat_tools ? ChatToolsAttached::yes : ChatToolsAttached::no,
                                                   browser_tools ? BrowserToolsAttached::yes : BrowserToolsAttached::no);
    ZOLK_CO_TRY(confirmed);
    opened.keep();
    co_return thread_id;
}

}  // namespace zolk::harness
