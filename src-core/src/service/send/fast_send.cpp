#include "service/send/fast_send.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include "app_store/chats.hpp"
#include "app_store/operation_status.hpp"
#include "app_store/send_records.hpp"
#include "async/async_mutex.hpp"
#include "async/blocking_work.hpp"
#include "debug_log/debug_log.hpp"
#include "harness/journal/event_log.hpp"
#include "harness/harness.hpp"
#include "harness/turns/turn_state.hpp"
#include "remote_access/remote_notify.hpp"
#include "service/dispatch/action_dispatcher.hpp"
#include "service/send/chat_send.hpp"
#include "service/send/inflight_keys.hpp"
#include "service/send/send_state.hpp"
#include "service/service.hpp"
#include "service/service_errors.hpp"
#include "update/update_errors.hpp"
#include "update/update_gate.hpp"

namespace zolk::service {

namespace {

namespace asio = boost::asio;

// What the background task owns: its own copies of everything it reads, the chat's send lock (kept alive with its
// permit) and the in-flight claim of the chat.
struct TurnDispatch {
    std::shared_ptr<Service> service;
    std::string path;
    std::string chat_id;
    Json chat;
    PreparedSend send;
    std::shared_ptr<async::AsyncMutex> gate;
    async::AsyncMutex::Guard permit;
    InflightGuard inflight;
};

// The paired phones refresh their view of the principal chat.
void notify_phones(Service& service, std::string_view path)
{
    remote_access::remote_notify(&service.remote(), service.store(), path);
}

Json accepted_answer(std::string_view chat_id, std::string_view operation_id)
{
    Json operation = Json::object();
    operation["key"] = std::string(operation_id);
    operation["state"] = "sending";
    operation["turn_id"] = nullptr;
    Json answer = Json::object();
    answer["accepted"] = true;
    answer["chat_id"] = std::string(chat_id);
    answer["duplicate"] = false;
    answer["operation"] = std::move(operation);
    return answer;
}

// Starts the turn; a failure is logged and shown on the chat's thread. The permit and the in-flight claim go with
// the task, whatever its end.
asio::awaitable<void> turn_dispatch_task(TurnDispatch work)
{
    Service& service = *work.service;
    auto started = co_await start_prepared_send(service, work.chat_id, work.send.text, work.send.operation_id,
                                                work.chat, work.send.build, IncludeChat::No);
    if (!started) {
        Json line = Json::object();
        line["source"] = "core";
        line["event"] = "send.dispatch";
        line["level"] = "error";
        line["code"] = started.error().code;
        debug_log::append_debug_log(service.root(), std::move(line));
        if (auto const thread_id = json_string_member(work.chat, "thread_id"))
            harness::record_send_failed(*service.harness(), *thread_id, work.send.operation_id, started.error().code);
    }
    co_await async::run_blocking([&service, &work] { notify_phones(service, work.path); });
}

// The status a failed start leaves: "failed" while the harness holds the operation as failed without a turn (the
// engine cannot have it), "uncertain" otherwise.
std::string_view settled_status(Service& service, std::string_view operation_id)
{
    auto const again = harness::find_operation(*service.harness(), operation_id);
    if (again && json_string_member(*again, "state") == "failed" && !json_member(*again, "turn_id").is_string())
        return "failed";
    return "uncertain";
}

}  // namespace

asio::awaitable<Result<Json>> start_prepared_send(Service& service, std::string_view chat_id,
                                                  std::string_view message_text, std::string_view operation_id,
                                                  Json const& chat, attachments::AttachmentBuild const& build,
                                                  IncludeChat include_chat)
{
    auto claimed = co_await async::run_blocking(
        [&] { return attachments::claim_attachment_operation(service.attachments(), chat_id, operation_id, build); });
    std::optional<CoreError> failure;
    if (claimed) {
        auto started =
            co_await prepare_chat_turn(service, chat_id, message_text, operation_id, chat, build, include_chat);
        if (started)
            co_return started;
        failure = std::move(started).error();
    } else {
        failure = std::move(claimed).error();
    }

    CoreError error = std::move(*failure);
    co_await async::run_blocking([&] {
        std::string_view status = "failed";
        if (!harness::find_operation(*service.harness(), operation_id)) {
            // The harness never recorded it, so nothing reached the engine.
            if (auto marked = app_store::mark_action_not_dispatched(service.store(), operation_id); !marked)
                error = std::move(marked).error();
        } else {
            status = settled_status(service, operation_id);
        }
        (void)app_store::set_action_status(service.store(), operation_id, status);
    });
    co_return std::unexpected(std::move(error));
}

asio::awaitable<Result<Json>> send_and_start(Service& service, std::string_view path, std::string_view chat_id_view,
                                             Json const& body)
{
    std::string const chat_id(chat_id_view);
    auto gate = service.sending().send_lock(chat_id);
    std::optional<async::AsyncMutex::Guard> permit(co_await gate->lock());

    auto& update_gate = service.update_gate();
    std::uint64_t const transitions = update::update_gate_transitions(update_gate);
    if (update::update_gate_applying(update_gate))
        co_return std::unexpected(update::update_applying_generic());

    std::optional<async::AsyncMutex::Guard> change(co_await service.route_lock()->lock());
    if (update::update_gate_transitions(update_gate) != transitions || update::update_gate_applying(update_gate))
        co_return std::unexpected(update_transition());
    ZOLK_CO_TRY(update::guard_update_gate(update_gate));
    auto chat = co_await async::run_blocking([&]() -> Result<Json> {
        ZOLK_TRY_ASSIGN(Json read, app_store::read_chat(service.store(), chat_id));
        Json const& text = json_member(body, "text");
        if (json_member(read, "opened_by") == "person" && text.is_string())
            ZOLK_TRY(app_store::rename_chat_if_unchanged(service.store(), chat_id, text.get_ref<std::string const&>()));
        return read;
    });
    ZOLK_CO_TRY(chat);

    if (!json_member(*chat, "thread_id").is_string()) {
        // The first message of a chat starts its thread within the request, by the general path.
        change.reset();
        permit.reset();
        co_return co_await handle_service_request(service, path, body);
    }

    auto outcome = co_await send_chat_message(service, chat_id, body, *chat, CallerKind::person, AcceptEarly::Yes);
    change.reset();
    ZOLK_CO_TRY(outcome);
    if (auto* answer = std::get_if<Json>(&*outcome)) {
        co_await async::run_blocking([&service, path] { notify_phones(service, path); });
        co_return std::move(*answer);
    }

    auto& prepared = std::get<PreparedSend>(*outcome);
    Json accepted = accepted_answer(chat_id, prepared.operation_id);
    co_await async::run_blocking([&service, path] { notify_phones(service, path); });
    TurnDispatch work{.service = service.shared_from_this(),
                      .path = std::string(path),
                      .chat_id = chat_id,
                      .chat = std::move(*chat),
                      .send = std::move(prepared),
                      .gate = gate,
                      .permit = std::move(*permit),
                      .inflight = claim_inflight_key(service.inflight_keys(), chat_id)};
    permit.reset();
    asio::co_spawn(co_await asio::this_coro::executor, turn_dispatch_task(std::move(work)), asio::detached);
    co_return accepted;
}

}  // namespace zolk::service
