#include "server/window_control.hpp"

#include <array>
#include <cmath>
#include <string>

#include "dictation/voice_feature.hpp"
#include "foundation/text_clean.hpp"
#include "foundation/utf8.hpp"
#include "service/api_path_router.hpp"
#include "service/blocking_work.hpp"
#include "service/service.hpp"
#include "update/update_gate.hpp"
#include "window_host/window_host.hpp"
#include "window_host/zoom_steps.hpp"

namespace zolk::server {

namespace {

CoreError invalid_window_action() { return core_error_for_code("invalid_window_action"); }
CoreError voice_off() { return core_error("voice_off", "El modo de voz no está activado en este equipo.", 404); }
CoreError update_applying() { return core_error("update_applying", kGenericErrorMessage, 409); }

bool has_no_control_char(std::string_view text)
{
    for (std::size_t pos = 0; pos < text.size();) {
        if (is_control_char(next_utf8_char(text, pos)))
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
Result<Json> run_window_control(service::Service& service, window_host::WindowHost& host, Json const& body,
                                std::string_view action)
{
    if (action.starts_with("voice_") && !dictation::voice_feature_on(service.root / ".zolk-runtime" / "core"))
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
            return std::unexpected(invalid_window_action());
        return host.begin_engine_login(*login_id);
    }
    if (action == "open_integration" && keys == 3) {
        auto const service_id = checked_text(body, "service_id", valid_service_id);
        auto const account_id = checked_text(body, "account_id", valid_account_id);
        if (!service_id || !account_id)
            return std::unexpected(invalid_window_action());
        if (update::update_gate_applying(*service.update_gate))
            return std::unexpected(update_applying());
        // The integrations keep no pending connections yet, so there is no link to open: answered as an action
        // that is not built, never as a link opened.
        return std::unexpected(service::route_not_available());
    }
    bool const takes_argument = action == "set_zoom" || action == "open_login" || action == "open_integration";
    if (!takes_argument && keys == 1)
        return host.window_action(action);
    return std::unexpected(invalid_window_action());
}

}  // namespace

bool valid_login_id(std::string_view text)
{
    return !text.empty() && text.size() <= 512 && has_no_control_char(text);
}

bool valid_account_id(std::string_view text)
{
    return !text.empty() && text.size() <= 256 && has_no_control_char(text);
}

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

boost::asio::awaitable<Result<Json>> control_window(ServerState const& state, Json const& body)
{
    auto const action = json_text_member(body, "action");
    if (!action)
        co_return std::unexpected(invalid_window_action());
    std::shared_ptr<window_host::WindowHost> const host = state.window_host;
    if (!host)
        co_return std::unexpected(core_error_for_code("window_unavailable"));
    if (!state.service)
        co_return std::unexpected(service::route_not_available());
    service::Service& service = *state.service;
    co_return co_await service::off_io_thread(
        service, [&service, &host, &body, action] { return run_window_control(service, *host, body, *action); });
}

}  // namespace zolk::server
