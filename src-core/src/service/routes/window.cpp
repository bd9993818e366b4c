// The desktop's main window as the interface sees and drives it. Its state is read with GET "/api/v2/window"; POST
// "/api/v2/window" names an action and, for the three actions that take one, its argument. The checks run in a fixed
// order and the first that fails is the answer, so a refused request never reaches the window. The window host's
// operations block their caller, so they run on the blocking pool.
#include <memory>
#include <optional>
#include <string>

#include "async/blocking_work.hpp"
#include "dictation/voice_feature.hpp"
#include "foundation/text_clean.hpp"
#include "foundation/utf8.hpp"
#include "service/dispatch/api_path_router.hpp"
#include "service/routes/route_areas.hpp"
#include "service/service.hpp"
#include "service/service_errors.hpp"
#include "update/update_errors.hpp"
#include "update/update_gate.hpp"
#include "window_host/window_host.hpp"
#include "window_host/window_host_errors.hpp"
#include "window_host/zoom_steps.hpp"

namespace zolk::service {

namespace {

bool has_no_control_char(std::string_view text)
{
    for (std::size_t pos = 0; pos < text.size();) {
        if (is_control_char(next_utf8_char(text, pos)))
            return false;
    }
    return true;
}

// 1 to 512 bytes, no control character (U+0000 to U+001F, U+007F to U+009F).
bool valid_login_id(std::string_view text)
{
    return !text.empty() && text.size() <= 512 && has_no_control_char(text);
}

// 1 to 256 bytes, no control character.
bool valid_account_id(std::string_view text)
{
    return !text.empty() && text.size() <= 256 && has_no_control_char(text);
}

// 1 to 128 bytes, each an ASCII letter, digit, "_" or "-".
bool valid_service_id(std::string_view text)
{
    if (text.empty() || text.size() > 128)
        return false;
    for (char const c : text) {
        bool const allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                             c == '-';
        if (!allowed)
            return false;
    }
    return true;
}

// A member's text, when the member is a text that passes `valid`.
template <class Check>
std::optional<std::string_view> checked_text(Json const& body, std::string_view name, Check valid)
{
    auto const text = json_text_member(body, name);
    if (!text || !valid(*text))
        return std::nullopt;
    return text;
}

// Everything after the host check, on the blocking pool: the voice switch is a file and every host operation
// waits for the window.
Result<Json> run_window_control(Service& service, window_host::WindowHost& host, Json const& body,
                                std::string_view action)
{
    if (action.starts_with("voice_") && !dictation::voice_feature_on(service.root() / ".zolk-runtime" / "core"))
        return std::unexpected(voice_off());

    std::size_t const keys = body.size();
    if (action == "set_zoom" && keys == 2) {
        auto const factor = body.find("factor");
        std::optional<double> step;
        if (factor != body.end() && factor->is_number())
            step = window_host::valid_zoom_factor(factor->get<double>());
        if (!step)
            return std::unexpected(window_host::invalid_zoom_error());
        return host.set_interface_zoom(*step);
    }
    if (action == "open_login" && keys == 2) {
        auto const login_id = checked_text(body, "login_id", valid_login_id);
        if (!login_id)
            return std::unexpected(window_host::invalid_window_action(kGenericErrorMessage, 409));
        return host.begin_engine_login(*login_id);
    }
    if (action == "open_integration" && keys == 3) {
        auto const service_id = checked_text(body, "service_id", valid_service_id);
        auto const account_id = checked_text(body, "account_id", valid_account_id);
        if (!service_id || !account_id)
            return std::unexpected(window_host::invalid_window_action(kGenericErrorMessage, 409));
        if (update::update_gate_applying(service.update_gate()))
            return std::unexpected(update::update_applying_generic());
        // The integrations keep no pending connections yet, so there is no link to open: answered as an action
        // that is not built, never as a link opened.
        return std::unexpected(route_not_available());
    }
    bool const takes_argument = action == "set_zoom" || action == "open_login" || action == "open_integration";
    if (!takes_argument && keys == 1)
        return host.window_action(action);
    return std::unexpected(window_host::invalid_window_action(kGenericErrorMessage, 409));
}

// The main window's state; without a window, {"available": false}.
boost::asio::awaitable<Result<Json>> window_read(ReadRequest const& request)
{
    std::shared_ptr<window_host::WindowHost> const host = request.server.window_host;
    if (!host) {
        Json unavailable = Json::object();
        unavailable["available"] = false;
        co_return unavailable;
    }
    co_return co_await async::run_blocking([&] { return host->window_state(); });
}

// Checks the body and carries out its action on the window: "set_zoom" with "factor", "open_login" with
// "login_id", "open_integration" with "service_id" and "account_id", or any other action alone.
// Errors (409 with the generic sentence unless said): invalid_window_action (a body without a text "action", a key
// count that does not fit the action, a failed id check); window_unavailable (no window); voice_off (404) "El modo
// de voz no está activado en este equipo." for a "voice_" action while voice mode is off; invalid_zoom (400) "Ese
// tamaño de la interfaz no existe."; update_applying while an update is applied ("open_integration"); not_available
// (503) for "open_integration", whose pending connections are not kept yet; and the window host's.
boost::asio::awaitable<Result<Json>> window_control(EntryRequest const& request)
{
    Json const& body = request.body;
    auto const action = json_text_member(body, "action");
    if (!action)
        co_return std::unexpected(window_host::invalid_window_action(kGenericErrorMessage, 409));
    std::shared_ptr<window_host::WindowHost> const host = request.server.window_host;
    if (!host)
        co_return std::unexpected(window_host::window_unavailable());
    Service& service = request.service;
    co_return co_await async::run_blocking(
        [&service, &host, &body, action] { return run_window_control(service, *host, body, *action); });
}

}  // namespace

AreaRoutes window_area()
{
    return AreaRoutes{
        .name = "window",
        .reads = {{"/api/v2/window", window_read}},
        .entries = {{"/api/v2/window", window_control}},
    };
}

}  // namespace zolk::service
