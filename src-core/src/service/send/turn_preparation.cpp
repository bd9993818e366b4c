#include "service/send/turn_preparation.hpp"

#include <chrono>
#include <optional>
#include <string>

#include "app_store/operation_status.hpp"
#include "app_store/profile.hpp"
#include "app_store/sessions.hpp"
#include "app_store/turn_binding.hpp"
#include "async/blocking_work.hpp"
#include "chat_instructions/chat_instructions.hpp"
#include "chat_models/chat_model_choices.hpp"
#include "debug_log/debug_log.hpp"
#include "foundation/utf8.hpp"
#include "harness/accounts/account_status.hpp"
#include "harness/connection/engine_queries.hpp"
#include "harness/harness.hpp"
#include "harness/harness_errors.hpp"
#include "harness/threads/thread_idle.hpp"
#include "harness/threads/thread_models.hpp"
#include "harness/threads/thread_start.hpp"
#include "harness/turns/turn_start.hpp"
#include "harness/turns/turn_state.hpp"
#include "harness/threads/warm_resume.hpp"
#include "history_store/clean_starts.hpp"
#include "history_store/thread_bindings.hpp"
#include "import/import_continuation.hpp"
#include "onboarding/onboarding_turn.hpp"
#include "path_guard/guard_errors.hpp"
#include "scheduled_tasks/scheduled_turn.hpp"
#include "service/views/chat_live.hpp"
#include "service/service.hpp"
#include "service/send/turn_context_items.hpp"
#include "service/send/working_folder.hpp"

namespace zolk::service {

namespace {

namespace asio = boost::asio;
using Instant = std::chrono::steady_clock::time_point;

bool is_true(Json const& value) { return value.is_boolean() && value.get<bool>(); }

// Whole milliseconds between two marks, the remainder dropped.
std::int64_t whole_ms(Instant from, Instant to)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// The developer instructions: the chat's own, then a scheduled task's, then the introduction's, joined as they are.
Result<std::string> developer_instructions(Service& service, Json const& chat, std::string_view operation_id)
{
    Json const no_skills{{"skills", Json::array()}};
    ZOLK_TRY_ASSIGN(std::string instructions,
                    chat_instructions::build_chat_instructions(service.store(), service.root(), no_skills, chat));
    auto const routines_runtime = service.routines_runtime();
    ZOLK_TRY_ASSIGN(std::string scheduled,
                    scheduled_tasks::scheduled_turn_instructions(routines_runtime.get(), operation_id));
    instructions += scheduled;
    instructions += onboarding::onboarding_turn_instructions(service.store(), operation_id);
    return instructions;
}

// What the thread step leaves for the rest of the preparation.
struct ThreadOutcome {
    std::string thread_id;
    bool hot = false;
    bool context_new = false;
};

// The working folder of a chat without a thread, first that applies: the imported chat's approved folder, the
// project's folder, the chat's own workspace (which needs a signed-in engine account).
asio::awaitable<Result<std::string>> new_thread_folder(Service& service, std::string_view chat_id, Json const& chat)
{
    auto const project_id = json_string_member(chat, "project_id");
    std::optional<Json> project;
    if (project_id) {
        auto read = co_await async::run_blocking([&] { return app_store::read_project(service.store(), *project_id); });
        ZOLK_CO_TRY(read);
        project = std::move(*read);
    }
    auto imported =
        co_await async::run_blocking([&] { return import::imported_chat_folder(service.import_runtime(), chat_id); });
    ZOLK_CO_TRY(imported);
    if (*imported)
        co_return std::move(**imported);
    if (auto folder = project_working_folder(project))
        co_return std::move(*folder);

    std::string const name =
        workspace_folder_name(project_id ? std::optional<std::string_view>(*project_id) : std::nullopt, chat_id);
    auto status = co_await harness::engine_account_status(service.harness());
    ZOLK_CO_TRY(status);
    if (json_string_member(*status, "state") != "connected")
        co_return std::unexpected(auth_required());
    co_return make_workspace_folder(service.root(), name);
}

asio::awaitable<Result<ThreadOutcome>> settle_thread(Service& service, std::string_view chat_id, Json const& chat,
                                                     std::string const& instructions, model_defaults::Role role)
{
    Json const& bound = json_member(chat, "thread_id");
    if (bound.is_string()) {
        ThreadOutcome outcome{.thread_id = bound.get<std::string>()};
        auto idle = co_await async::run_blocking(
            [&] { return harness::ensure_thread_idle(*service.harness(), outcome.thread_id, role); });
        ZOLK_CO_TRY(idle);
        auto resumed = co_await harness::ensure_thread_resumed(service.harness(), outcome.thread_id, instructions);
        ZOLK_CO_TRY(resumed);
        outcome.hot = is_true(json_member(*resumed, "hot"));
        Json const& kept = json_member(*resumed, "contextKept");
        outcome.context_new = kept.is_boolean() && !kept.get<bool>();
        co_return outcome;
    }

    auto folder = co_await new_thread_folder(service, chat_id, chat);
    ZOLK_CO_TRY(folder);
    auto started = co_await harness::start_thread(service.harness(), std::filesystem::path(*folder), instructions, role);
    ZOLK_CO_TRY(started);
    auto bound_thread = co_await async::run_blocking([&]() -> Result<void> {
        ZOLK_TRY(app_store::bind_chat_thread(service.store(), chat_id, *started));
        return history_store::save_engine_thread(service.store(), chat_id, harness::engine_name(*service.harness()),
                                                 *started);
    });
    ZOLK_CO_TRY(bound_thread);
    co_return ThreadOutcome{.thread_id = std::move(*started), .hot = false, .context_new = true};
}

// The folder the harness holds for the thread becomes the chat's folder.
Result<void> bind_thread_folder(Service& service, std::string_view chat_id, std::string_view thread_id)
{
    ZOLK_TRY_ASSIGN(std::string folder, harness::check_thread_owner(*service.harness(), thread_id));
    if (!is_valid_utf8(folder))
        return std::unexpected(path_guard::workspace_denied());
    return app_store::bind_chat_folder(service.store(), chat_id, folder);
}

void choose_turn_model(Service& service, std::string_view chat_id, std::string_view operation_id,
                       std::string_view thread_id)
{
    auto choice = onboarding::onboarding_turn_model_choice(service.store(), operation_id);
    if (!choice)
        choice = chat_models::read_chat_model_choice(service.root(), chat_id, harness::engine_name(*service.harness()));
    harness::set_thread_model_choice(*service.harness(), thread_id, std::move(choice));
}

// Binds the confirmed turn to the operation and its attachments and records the operation's status.
Result<void> bind_started_turn(Service& service, std::string_view chat_id, std::string_view operation_id,
                               Json const& started, bool clean_start)
{
    auto const turn_id = json_string_member(started, "turn_id");
    if (!turn_id)
        return std::unexpected(harness::uncertain());
    ZOLK_TRY(app_store::bind_action_turn(service.store(), operation_id, *turn_id));
    ZOLK_TRY(attachments::bind_attachment_turn(service.attachments(), operation_id, *turn_id));
    auto const state = json_string_member(started, "state");
    ZOLK_TRY(app_store::set_action_status(service.store(), operation_id,
                                          app_store::action_status_of(state ? std::string_view(*state) : "uncertain"),
                                          std::string_view(*turn_id)));
    if (clean_start)
        ZOLK_TRY(history_store::clear_clean_start(service.store(), chat_id));
    return {};
}

}  // namespace

asio::awaitable<Result<Json>> prepare_chat_turn(Service& service, std::string_view chat_id,
                                                std::string_view message_text, std::string_view operation_id,
                                                Json const& chat, attachments::AttachmentBuild const& send_input,
                                                IncludeChat include_chat)
{
    Instant const start = std::chrono::steady_clock::now();
    auto instructions =
        co_await async::run_blocking([&] { return developer_instructions(service, chat, operation_id); });
    ZOLK_CO_TRY(instructions);
    auto identity = co_await async::run_blocking([&] { return app_store::ensure_profile_identity(service.store()); });
    ZOLK_CO_TRY(identity);
    bool const not_principal = json_string_member(*identity, "principal_chat_id") != chat_id;
    auto const role = not_principal ? model_defaults::Role::agent : model_defaults::Role::principal;
    auto import_history = co_await async::run_blocking(
        [&] { return import::imported_history_context(service.import_runtime(), chat_id, message_text); });
    ZOLK_CO_TRY(import_history);
    Instant const prepared = std::chrono::steady_clock::now();

    auto thread = co_await settle_thread(service, chat_id, chat, *instructions, role);
    ZOLK_CO_TRY(thread);
    Instant const resumed = std::chrono::steady_clock::now();

    auto clean_start = co_await async::run_blocking([&]() -> Result<bool> {
        ZOLK_TRY(bind_thread_folder(service, chat_id, thread->thread_id));
        choose_turn_model(service, chat_id, operation_id, thread->thread_id);
        return history_store::has_clean_start(service.store(), chat_id);
    });
    ZOLK_CO_TRY(clean_start);
    TurnContextInput context_input{.chat_id = std::string(chat_id),
                                   .chat = chat,
                                   .operation_id = std::string(operation_id),
                                   .import_history_text = std::move(*import_history),
                                   .context_new = thread->context_new,
                                   .clean_start = *clean_start};
    auto context = co_await assemble_turn_context(service, context_input);
    ZOLK_CO_TRY(context);

    harness::TurnStartRequest request{.input = send_input.items,
                                      .thread_id = thread->thread_id,
                                      .payload = send_input.fingerprint,
                                      .client_user_message_id = std::string(operation_id)};
    if (context->is_object() && !context->empty())
        request.additional_context = std::move(*context);
    auto started = co_await harness::start_turn(service.harness(), std::move(request));
    ZOLK_CO_TRY(started);
    auto bound_turn = co_await async::run_blocking(
        [&] { return bind_started_turn(service, chat_id, operation_id, *started, *clean_start); });
    ZOLK_CO_TRY(bound_turn);
    Instant const turn_started = std::chrono::steady_clock::now();

    Json answer = Json::object();
    answer["duplicate"] = false;
    answer["operation"] = std::move(*started);
    if (include_chat == IncludeChat::Yes) {
        auto brief = co_await async::run_blocking([&] { return chat_live_brief(service, chat_id, chat); });
        ZOLK_CO_TRY(brief);
        answer["chat"] = std::move(*brief);
    }
    Instant const end = std::chrono::steady_clock::now();

    Json line = Json::object();
    line["source"] = "core";
    line["event"] = "send.prepare";
    line["level"] = "info";
    line["ms"] = whole_ms(start, end);
    line["prepare_ms"] = whole_ms(start, prepared);
    line["resume_ms"] = whole_ms(prepared, resumed);
    line["hot"] = thread->hot;
    line["turn_start_ms"] = whole_ms(resumed, turn_started);
    line["reply_ms"] = whole_ms(turn_started, end);
    line["chat_read"] = include_chat == IncludeChat::Yes;
    debug_log::append_debug_log(service.root(), std::move(line));
    co_return answer;
}

asio::awaitable<Result<Json>> start_chat_turn(Service& service, std::string_view chat_id,
                                              std::string_view message_text, std::string_view operation_id,
                                              Json const& chat, attachments::AttachmentBuild const& send_input)
{
    co_return co_await prepare_chat_turn(service, chat_id, message_text, operation_id, chat, send_input,
                                         IncludeChat::Yes);
}

}  // namespace zolk::service
