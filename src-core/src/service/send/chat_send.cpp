#include "service/send/chat_send.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "app_store/chats.hpp"
#include "app_store/profile.hpp"
#include "app_store/send_operations.hpp"
#include "app_store/send_records.hpp"
#include "async/async_mutex.hpp"
#include "async/blocking_work.hpp"
#include "dictation/voice_feature.hpp"
#include "foundation/active_day.hpp"
#include "harness/connection/engine_queries.hpp"
#include "harness/journal/event_log.hpp"
#include "harness/harness.hpp"
#include "harness/harness_errors.hpp"
#include "harness/turns/steer_interrupt.hpp"
#include "harness/turns/turn_state.hpp"
#include "import/import_continuation.hpp"
#include "service/sync/action_reconciliation.hpp"
#include "service/views/chat_live.hpp"
#include "service/sync/engine_event_sync.hpp"
#include "service/engine/engine_readiness.hpp"
#include "service/dispatch/request_fields.hpp"
#include "service/sync/restart_reconciliation.hpp"
#include "service/send/send_side_tables.hpp"
#include "service/send/send_state.hpp"
#include "service/service.hpp"
#include "service/service_errors.hpp"
#include "update/update_gate.hpp"

namespace zolk::service {

namespace {

namespace asio = boost::asio;
using namespace boost::asio::experimental::awaitable_operators;

bool is_true(Json const& value) { return value.is_boolean() && value.get<bool>(); }

bool is_text(Json const& value, std::string_view text)
{
    return value.is_string() && value.get_ref<std::string const&>() == text;
}

bool is_busy_state(Json const& chat)
{
    Json const& state = json_member(chat, "state");
    return is_text(state, "working") || is_text(state, "stopping");
}

using EventFeed = harness::EventLog::Feed::Subscriber;

// Waits for the harness to log an event of `thread_id` since the last call (a lag counts as one, since it may have
// passed over one), or for `deadline`. Answers false at the deadline or when the log has closed.
asio::awaitable<bool> next_thread_event(EventFeed& events, std::string_view thread_id,
                                        std::chrono::steady_clock::time_point deadline)
{
    asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
    for (;;) {
        auto item = events.try_receive();
        if (!item) {
            if (std::chrono::steady_clock::now() >= deadline)
                co_return false;
            auto woken = co_await (timer.async_wait(asio::as_tuple(asio::use_awaitable)) || events.receive());
            if (woken.index() == 0)
                co_return false;
            item = std::move(std::get<1>(woken));
        }
        if (std::holds_alternative<async::Closed>(*item))
            co_return false;
        auto const* event = std::get_if<std::shared_ptr<Json const>>(&*item);
        if (!event || is_text(json_member(**event, "thread_id"), thread_id))
            co_return true;
    }
}

// While the chat is working, and on every early-acceptance send, a "connected" last state is taken as it is; any
// other case, and any update being applied, reads the state through the readiness cache.
asio::awaitable<Json> engine_state_for_send(Service& service, Json const& chat, AcceptEarly accept_early)
{
    if (!update::update_gate_applying(service.update_gate()) &&
        (accept_early == AcceptEarly::Yes || is_text(json_member(chat, "state"), "working"))) {
        if (auto last = last_engine_state(service.readiness()); last && is_text(json_member(*last, "state"), "connected"))
            co_return std::move(*last);
    }
    co_return co_await read_engine_state(service.readiness(), service.harness(), service.update_gate(),
                                         Freshness::MayReuse);
}

Result<void> check_engine_ready(Json const& state)
{
    if (!is_text(json_member(state, "state"), "connected"))
        return std::unexpected(auth_required());
    if (!is_true(json_member(state, "execution_ready")))
        return std::unexpected(execution_policy_unverified());
    return {};
}

Result<void> check_profile_complete(Service& service)
{
    ZOLK_TRY_ASSIGN(Json personalization, app_store::read_personalization(service.store()));
    if (!is_true(json_member(personalization, "completed")))
        return std::unexpected(profile_required());
    return {};
}

bool operation_known(Service& service, Json const& chat, std::string_view operation_id)
{
    if (harness::find_operation(*service.harness(), operation_id))
        return true;
    Json const& actions = json_member(chat, "actions");
    if (!actions.is_array())
        return false;
    for (auto const& action : actions) {
        if (is_text(json_member(action, "id"), operation_id))
            return true;
    }
    return false;
}

bool has_attachment_items(Json const& body)
{
    Json const& attachments = json_member(body, "attachments");
    return attachments.is_array() && !attachments.empty();
}

struct SteerPermission {
    bool steer = true;
    bool attachments = true;
};

SteerPermission steer_permission(Json const& capabilities, Json const& body)
{
    Json const& steer = json_member(capabilities, "steer");
    Json const& with_attachments = json_member(capabilities, "steerAttachments");
    return SteerPermission{
        .steer = !(steer.is_boolean() && !steer.get<bool>()),
        .attachments = !has_attachment_items(body) || is_true(with_attachments) || is_text(with_attachments, "auto")};
}

// The harness operation of the steered turn on the thread: the first, in key order, whose turn is the steered one
// (or, when the answer names no turn, the first of the thread without one).
std::optional<std::string> steered_turn_operation(Service& service, std::string_view thread_id, Json const& answer)
{
    auto const turn_id = json_string_member(answer, "turnId");
    auto state = service.harness()->operations().lock();
    for (auto const& [key, operation] : state->operations) {
        if (operation.thread_id == thread_id && operation.turn_id == turn_id)
            return key;
    }
    return std::nullopt;
}

// Sends the message into the running turn. Answers none when the turn ended or changed meanwhile, so the send
// goes on as a new turn.
asio::awaitable<Result<std::optional<Json>>> try_steer(Service& service, std::string_view chat_id, Json const& body,
                                                       std::string const& text, std::string const& operation_id,
                                                       std::string const& thread_id,
                                                       std::optional<std::string> const& origin, CallerKind caller,
                                                       AcceptEarly accept_early)
{
    std::vector<Json> items;
    if (has_attachment_items(body)) {
        auto build = co_await async::run_blocking([&]() -> Result<attachments::AttachmentBuild> {
            ZOLK_TRY_ASSIGN(auto built, attachments::build_attachment_inputs(service.attachments(), chat_id, text,
                                                                             json_member(body, "attachments")));
            ZOLK_TRY(attachments::claim_attachment_operation(service.attachments(), chat_id, operation_id, built));
            return built;
        });
        ZOLK_CO_TRY(build);
        items = std::move(build->items);
    } else {
        items.push_back(Json{{"text", text}, {"type", "text"}});
    }
    auto steered = co_await harness::steer_turn(service.harness(), thread_id, std::move(items), operation_id, origin);
    if (!steered) {
        auto const& code = steered.error().code;
        if (code == harness::kNoActiveTurn || code == harness::kExpectedTurnMismatch)
            co_return std::optional<Json>();
        co_return std::unexpected(std::move(steered).error());
    }
    bool const duplicate = is_true(json_member(*steered, "duplicate"));
    if (caller == CallerKind::person && !duplicate) {
        // FIXME: the person's message times go to the usage writer once it keeps them.
        mark_active_day();
        if (auto const key = steered_turn_operation(service, thread_id, *steered)) {
            auto rooted = co_await async::run_blocking(
                [&] { return app_store::record_chat_root_turn(service.store(), *key, operation_id); });
            ZOLK_CO_TRY(rooted);
        }
    }
    Json const& turn = json_member(*steered, "turnId");
    Json answer = Json::object();
    answer["duplicate"] = duplicate;
    answer["steered"] = true;
    answer["turn_id"] = turn.is_string() ? turn : Json(nullptr);
    if (accept_early == AcceptEarly::Yes) {
        answer["accepted"] = true;
        answer["chat_id"] = std::string(chat_id);
    } else {
        std::string const id(chat_id);
        auto live = co_await async::run_blocking([&] { return read_chat_live(service, id); });
        ZOLK_CO_TRY(live);
        answer["chat"] = std::move(*live);
    }
    co_return std::optional<Json>(std::move(answer));
}

Result<Json> read_chat_record(Service& service, std::string const& chat_id)
{
    return app_store::read_chat(service.store(), chat_id);
}

// Waits, within bounds, for the chat's previous turn to finish, so the new turn finds the chat free. Never refuses
// by itself: the recording that follows refuses a chat that is still busy. The harness settles a turn before it logs
// the turn's event, so each look follows the thread's next event rather than a clock.
asio::awaitable<Result<void>> wait_chat_idle(Service& service, std::string const& chat_id, std::string const& thread_id,
                                             bool steer_fell_back)
{
    SendWaits const waits = service.sending().waits();
    auto chat = co_await async::run_blocking([&] { return read_chat_record(service, chat_id); });
    ZOLK_CO_TRY(chat);
    if (!is_busy_state(*chat))
        co_return Result<void>{};

    // Subscribed before the first look: an event logged after it wakes the wait even if it came before the wait.
    EventFeed events = service.harness()->events().subscribe();
    auto const idle_deadline = std::chrono::steady_clock::now() + waits.idle_limit;
    while (harness::thread_has_open_operation(*service.harness(), thread_id)) {
        if (!steer_fell_back && harness::active_turn_id(*service.harness(), thread_id))
            break;
        if (!co_await next_thread_event(events, thread_id, idle_deadline))
            break;
    }
    if (harness::thread_has_open_operation(*service.harness(), thread_id))
        co_return Result<void>{};

    // The store catches up with the thread's events; while the chat still shows as busy, the next pass follows the
    // thread's next event, within `sync_passes` passes and `sync_passes` × `poll` in all.
    auto const sync_deadline = std::chrono::steady_clock::now() + waits.poll * waits.sync_passes;
    for (std::uint32_t pass = 0; pass < waits.sync_passes; ++pass) {
        auto synced = co_await async::run_blocking([&] { return sync_engine_events(service); });
        ZOLK_CO_TRY(synced);
        auto again = co_await async::run_blocking([&] { return read_chat_record(service, chat_id); });
        ZOLK_CO_TRY(again);
        if (!is_busy_state(*again))
            break;
        if (!co_await next_thread_event(events, thread_id, sync_deadline))
            break;
    }
    auto last = co_await async::run_blocking([&] { return read_chat_record(service, chat_id); });
    ZOLK_CO_TRY(last);
    if (is_busy_state(*last)) {
        auto settled = co_await async::run_blocking([&] {
            return reconcile_chat_actions(service.store(), *service.harness(), chat_id, SettleMissing::Yes);
        });
        ZOLK_CO_TRY(settled);
    }
    co_return Result<void>{};
}

// What the send does once its operation is recorded, for the person's message. Any failure here leaves an
// operation that never reached the engine, so the caller marks it not dispatched.
Result<void> after_recording(Service& service, std::string_view chat_id, Json const& chat, Json const& body,
                             std::string const& operation_id, std::optional<std::string> const& origin,
                             CallerKind caller)
{
    if (caller != CallerKind::person)
        return {};
    ZOLK_TRY(app_store::record_person_turn(service.store(), operation_id));
    // FIXME: the person's message times go to the usage writer once it keeps them.
    mark_active_day();
    ZOLK_TRY(import::chat_project_folder(service.import_runtime(), chat_id, chat));
    if (origin)
        remember_operation_origin(service, operation_id, *origin);
    if (is_true(json_member(body, "voice")) && dictation::voice_feature_on(service.harness()->core_dir()))
        remember_voice_operation(service, operation_id);
    return {};
}

}  // namespace

std::optional<std::string> message_origin(Json const& body, CallerKind caller)
{
    if (caller != CallerKind::person)
        return std::nullopt;
    Json const& origin = json_member(body, "origin");
    if (!origin.is_string())
        return std::string("desktop");
    std::string const& text = origin.get_ref<std::string const&>();
    if (text == "remoto:telefono" || text == "remoto:navegador")
        return text;
    return std::string("remoto");
}

asio::awaitable<Result<SendOutcome>> send_chat_message(Service& service, std::string_view chat_id_view,
                                                       Json const& body, Json const& chat_record, CallerKind caller,
                                                       AcceptEarly accept_early)
{
    std::string const chat_id(chat_id_view);
    ZOLK_CO_TRY(require_contract_fields(body, kSendBodyKeys));
    auto const origin = message_origin(body, caller);

    Json const engine_state = co_await engine_state_for_send(service, chat_record, accept_early);
    ZOLK_CO_TRY(check_engine_ready(engine_state));
    auto profile = co_await async::run_blocking([&service] { return check_profile_complete(service); });
    ZOLK_CO_TRY(profile);

    auto text_field = require_str_field(body, "text");
    ZOLK_CO_TRY(text_field);
    std::string const text(*text_field);
    auto operation_field = require_str_field(body, "operation_id");
    ZOLK_CO_TRY(operation_field);
    std::string const operation_id(*operation_field);

    if (caller != CallerKind::person) {
        auto continued = co_await async::run_blocking(
            [&service, &chat_id] { return import::require_import_continuation(service.import_runtime(), chat_id); });
        ZOLK_CO_TRY(continued);
    }

    Json chat = chat_record;
    if (is_text(json_member(chat, "state"), "uncertain")) {
        (void)co_await reconcile_chat_turns(service.store(), service.harness(), chat);
        auto fresh = co_await async::run_blocking([&service, &chat_id] { return read_chat_record(service, chat_id); });
        ZOLK_CO_TRY(fresh);
        chat = std::move(*fresh);
    }

    bool const known = operation_known(service, chat, operation_id);
    auto const permission = steer_permission(harness::engine_capabilities(*service.harness()), body);
    Json const& thread = json_member(chat, "thread_id");
    if (thread.is_string()) {
        std::string const thread_id = thread.get<std::string>();
        bool fell_back = false;
        if (permission.steer && permission.attachments && !known &&
            harness::active_turn_id(*service.harness(), thread_id)) {
            auto steered =
                co_await try_steer(service, chat_id, body, text, operation_id, thread_id, origin, caller, accept_early);
            ZOLK_CO_TRY(steered);
            if (*steered)
                co_return SendOutcome(std::move(**steered));
            fell_back = true;
        }
        auto waited = co_await wait_chat_idle(service, chat_id, thread_id, fell_back);
        ZOLK_CO_TRY(waited);
    }

    Json const& attachments_value = json_member(body, "attachments");
    auto build = co_await async::run_blocking([&] {
        return attachments::build_attachment_inputs(service.attachments(), chat_id, text, attachments_value);
    });
    ZOLK_CO_TRY(build);
    bool const with_attachments_key = body.contains("attachments");
    auto prepared = co_await async::run_blocking([&] {
        return with_attachments_key ? app_store::prepare_send_operation(service.store(), chat_id, text, operation_id,
                                                                        build->fingerprint)
                                    : app_store::prepare_user_send(service.store(), chat_id, text, operation_id);
    });
    ZOLK_CO_TRY(prepared);

    if (!prepared->created) {
        // A stored operation that never reached the engine is sent again, never answered as already sent.
        std::optional<Json> reopened;
        if (!harness::find_operation(*service.harness(), operation_id)) {
            auto reopen = co_await async::run_blocking(
                [&] { return app_store::reopen_undispatched_send(service.store(), chat_id, operation_id); });
            ZOLK_CO_TRY(reopen);
            reopened = std::move(*reopen);
        }
        if (!reopened) {
            Json answer = Json::object();
            answer["duplicate"] = true;
            answer["operation"] = std::move(prepared->operation);
            if (accept_early == AcceptEarly::No) {
                auto brief = co_await async::run_blocking([&] { return chat_live_brief(service, chat_id, chat); });
                ZOLK_CO_TRY(brief);
                answer["chat"] = std::move(*brief);
            }
            co_return SendOutcome(std::move(answer));
        }
    }

    auto recorded = co_await async::run_blocking([&]() -> Result<void> {
        if (auto after = after_recording(service, chat_id, chat, body, operation_id, origin, caller); !after) {
            ZOLK_TRY(app_store::mark_action_not_dispatched(service.store(), operation_id));
            return after;
        }
        return {};
    });
    ZOLK_CO_TRY(recorded);
    co_return SendOutcome(PreparedSend{.text = text, .operation_id = operation_id, .build = std::move(*build)});
}

}  // namespace zolk::service
