#include "harness/connection/engine_request.hpp"

#include <array>
#include <variant>

#include "async/one_shot.hpp"
#include "foundation/text_clean.hpp"
#include "harness/connection/engine_io.hpp"
#include "harness/harness.hpp"
#include "harness/harness_errors.hpp"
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


// The engine refused: pick the error by the first rule that applies. Only the turn-ended codes and the revert
// message carry anything of the engine's own text.
CoreError refusal_error(std::string_view method, Json const& error)
{
    if (method == "app/installed")
        return native_apps_metadata_unavailable();
    Json const message = error.is_object() && error.contains("message") ? error["message"] : Json();
    if (auto code = turn_ended_code(message))
        return *code == kNoActiveTurn ? turn_already_ended_no_active_turn()
                                      : turn_already_ended_expected_turn_mismatch();
    if (method == "thread/read" && error.is_object()) {
        auto it = error.find("code");
        if (it != error.end() && it->is_number_integer() && it->get<std::int64_t>() == -32003)
            return thread_unknown();
    }
    if (method == "thread/revert") {
        std::string text = "El motor no pudo deshacer esa respuesta";
        auto const cleaned = message.is_string() ? strip_control_chars_max(message.get_ref<std::string const&>(), 200)
                                                 : std::string();
        text += cleaned.empty() ? "." : ": " + cleaned;
        return edit_unavailable(std::move(text));
    }
    return rpc_rejected();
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
    if (text == kExpectedTurnMismatch)
        return kExpectedTurnMismatch;
    if (text == kNoActiveTurn)
        return kNoActiveTurn;
    return std::nullopt;
}

boost::asio::awaitable<Result<Json>> engine_request(Harness& harness, std::string_view method, Json params)
{
    if (!is_allowed_engine_method(method))
        co_return std::unexpected(method_denied());
    ConnectionId const generation = harness.operations().connection();
    auto [sender, receiver] = async::OneShot<RequestAnswer>::create();
    std::uint64_t const id = harness.connection().add_pending(generation, std::move(sender));

    Json const request = {{"id", id}, {"method", method}, {"params", std::move(params)}};
    auto written = co_await write_engine_frame(harness, generation, request);
    if (!written) {
        harness.connection().drop_pending(id);
        co_return std::unexpected(written.error());
    }

    auto received = co_await receiver.receive_for(harness.settings().request_timeout);
    harness.connection().drop_pending(id);
    if (std::holds_alternative<async::TimedOut>(received))
        co_return std::unexpected(request_uncertain());
    if (std::holds_alternative<async::Closed>(received))
        co_return std::unexpected(disconnected());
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
                           CoreError const& error)
{
    if (harness.operations().connection() != generation)
        return;
    for (auto& request : harness.connection().take_pending_of(generation, request_id))
        (void)request.answer.send(RequestAnswer{error});
}

void deliver_engine_answer(Harness& harness, ConnectionId const& generation, Json answer)
{
    auto const id = rpc_frame::answer_request_id(answer);
    if (!id)
        return;
    auto request = harness.connection().take_pending(*id);
    if (!request)
        return;
    // An answer from another connection closes the waiter (dropping the sender) instead of answering it.
    if (request->generation == generation)
        (void)request->answer.send(RequestAnswer{std::move(answer)});
}

}  // namespace zolk::harness
