#include "harness/engine_request.hpp"

#include <array>
#include <variant>

#include "async/one_shot.hpp"
#include "foundation/text_clean.hpp"
#include "harness/engine_io.hpp"
#include "harness/harness.hpp"
#include "rpc_frame/rpc_message.hpp"

namespace zolk::harness {

using engine_state::ConnectionId;

namespace {

constexpr std::array<std::string_view, 27> kAllowedMethods{
    "initialize",          "config/read",         "permissionProfile/list",  "windowsSandbox/readiness",
    "account/read",        "account/logout",      "account/login/start",     "account/login/cancel",
    "account/rateLimits/read", "model/list",      "skills/list",             "app/installed",
    "mcpServerStatus/list", "thread/start",       "thread/resume",           "thread/read",
    "thread/list",         "thread/revert",       "thread/warm",             "thread/cool",
    "thread/stopBackgroundTask", "thread/goal/set", "thread/goal/get",       "thread/goal/clear",
    "turn/start",          "turn/steer",          "turn/interrupt",
};

constexpr std::string_view kBadFrameMessage = "El historial no se pudo leer completo. Los datos guardados se conservan.";

void remove_pending(Harness& harness, std::uint64_t id) { harness.pending_requests.lock()->erase(id); }

// The engine refused: pick the error by the first rule that applies. Only the turn-ended codes and the revert
// message carry anything of the engine's own text.
CoreError refusal_error(std::string_view method, Json const& error)
{
    if (method == "app/installed")
        return core_error("native_apps_metadata_unavailable",
                          "No se confirmó el estado de las apps desactivadas; no se expusieron detalles del motor.", 409);
    Json const message = error.is_object() && error.contains("message") ? error["message"] : Json();
    if (auto code = turn_ended_code(message))
        return core_error(*code, "El turno de este chat ya terminó.", 409);
    if (method == "thread/read" && error.is_object()) {
        auto it = error.find("code");
        if (it != error.end() && it->is_number_integer() && it->get<std::int64_t>() == -32003)
            return core_error("thread_unknown", "Este motor no tiene ese hilo.", 404);
    }
    if (method == "thread/revert") {
        std::string text = "El motor no pudo deshacer esa respuesta";
        auto const cleaned = message.is_string() ? strip_control_chars_max(message.get_ref<std::string const&>(), 200)
                                                 : std::string();
        text += cleaned.empty() ? "." : ": " + cleaned;
        return core_error_with_message("edit_unavailable", std::move(text), 409);
    }
    return core_error("rpc_rejected", "El motor rechazó la solicitud. Tu trabajo se conserva.", 409);
}

}  // namespace

bool is_allowed_engine_method(std::string_view method)
{
    return std::find(kAllowedMethods.begin(), kAllowedMethods.end(), method) != kAllowedMethods.end();
}

std::optional<std::string_view> turn_ended_code(Json const& message)
{
    if (!message.is_string())
        return std::nullopt;
    auto const& text = message.get_ref<std::string const&>();
    if (text == "expected_turn_mismatch")
        return "expected_turn_mismatch";
    if (text == "no_active_turn")
        return "no_active_turn";
    return std::nullopt;
}

boost::asio::awaitable<Result<Json>> engine_request(Harness& harness, std::string_view method, Json params)
{
    if (!is_allowed_engine_method(method))
        co_return std::unexpected(core_error_for_code("method_denied"));
    ConnectionId const generation = harness.state.lock()->connection;
    std::uint64_t const id = harness.next_request_id.fetch_add(1);
    auto [sender, receiver] = async::OneShot<RequestAnswer>::create();
    harness.pending_requests.lock()->insert_or_assign(id, PendingRequest{generation, std::move(sender)});

    Json const request = {{"id", id}, {"method", method}, {"params", std::move(params)}};
    auto written = co_await write_engine_frame(harness, generation, request);
    if (!written) {
        remove_pending(harness, id);
        co_return std::unexpected(written.error());
    }

    auto received = co_await receiver.receive_for(harness.settings.request_timeout);
    remove_pending(harness, id);
    if (std::holds_alternative<async::TimedOut>(received))
        co_return std::unexpected(
            core_error("uncertain", "La respuesta quedó sin confirmar; no se reenviará automáticamente.", 409));
    if (std::holds_alternative<async::Closed>(received))
        co_return std::unexpected(core_error_for_code("disconnected"));
    auto answer = std::get<RequestAnswer>(std::move(received));
    if (auto* error = std::get_if<CoreError>(&answer))
        co_return std::unexpected(std::move(*error));
    auto& message = std::get<Json>(answer);
    if (message.contains("error"))
        co_return std::unexpected(refusal_error(method, message["error"]));
    auto result = message.find("result");
    co_return result == message.end() ? Json(nullptr) : std::move(*result);
}

void fail_pending_requests(Harness& harness, ConnectionId const& generation, std::optional<std::uint64_t> request_id,
                           std::string_view code)
{
    if (harness.state.lock()->connection != generation)
        return;
    std::vector<PendingRequest> failed;
    {
        auto pending = harness.pending_requests.lock();
        for (auto it = pending->begin(); it != pending->end();) {
            bool const chosen = it->second.generation == generation && (!request_id || it->first == *request_id);
            if (chosen) {
                failed.push_back(std::move(it->second));
                it = pending->erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& request : failed)
        (void)request.answer.send(RequestAnswer{core_error(code, kBadFrameMessage, 409)});
}

void deliver_engine_answer(Harness& harness, ConnectionId const& generation, Json answer)
{
    auto const id = rpc_frame::answer_request_id(answer);
    if (!id)
        return;
    std::optional<PendingRequest> request;
    {
        auto pending = harness.pending_requests.lock();
        auto it = pending->find(*id);
        if (it == pending->end())
            return;
        request = std::move(it->second);
        pending->erase(it);
    }
    // An answer from another connection closes the waiter (dropping the sender) instead of answering it.
    if (request->generation == generation)
        (void)request->answer.send(RequestAnswer{std::move(answer)});
}

}  // namespace zolk::harness
