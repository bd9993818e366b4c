#include "friction/friction_report.hpp"

#include <string>
#include <string_view>

#include "debug_log/debug_log.hpp"
#include "foundation/state_file.hpp"
#include "friction/friction_errors.hpp"
#include "friction/friction_journal.hpp"

namespace zolk::friction {

namespace {

namespace fs = std::filesystem;

CoreError refused() { return invalid_input(kGenericErrorMessage, 409); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "YYYY-MM-DD/HH-MM-SS" in shape only: the calendar is not checked.
bool is_when_shape(std::string_view when)
{
    if (when.size() != 19)
        return false;
    for (std::size_t i = 0; i < when.size(); ++i) {
        char const c = when[i];
        bool const fits = (i == 4 || i == 7 || i == 13 || i == 16) ? c == '-' : i == 10 ? c == '/' : is_digit(c);
        if (!fits)
            return false;
    }
    return true;
}

// The current UTC time as "YYYY-MM-DD/HH-MM-SS".
std::string now_when(Clock const& clock)
{
    std::string const stamp = debug_log::log_timestamp_text(debug_log::utc_now_millis(clock));  // …T05:06:07.089Z
    std::string time = stamp.substr(11, 8);
    time[2] = '-';
    time[5] = '-';
    return stamp.substr(0, 10) + "/" + time;
}

Result<void> check_body(Json const& body)
{
    if (!body.is_object())
        return std::unexpected(refused());
    for (auto const& [name, value] : body.items()) {
        if (name != "console" && name != "events" && name != "when" && name != "chat")
            return std::unexpected(refused());
    }
    auto const console = body.find("console");
    auto const events = body.find("events");
    auto const chat = body.find("chat");
    if (console == body.end() || !console->is_array() || events == body.end() || !events->is_array() ||
        chat == body.end() || !(chat->is_null() || chat->is_object()))
        return std::unexpected(refused());
    return {};
}

// The capture's outcome for the event: (written, error code or null).
std::pair<bool, Json> store_capture(CaptureOutcome const& capture)
{
    if (std::holds_alternative<std::monostate>(capture))
        return {false, "no_window"};
    if (auto const* error = std::get_if<CoreError>(&capture))
        return {false, error->code};
    // This build carries no image encoder, so a picture the window gave cannot be stored as capture.png; the
    // report says so instead of claiming a capture.
    return {false, "capture_unwritable"};
}

}  // namespace

Result<Json> capture_and_report(Json const& body, std::shared_ptr<window_host::WindowHost> const& host,
                                Clock const& clock)
{
    CaptureOutcome capture;
    if (host) {
        auto image = host->capture_main_window();
        if (image)
            capture = std::move(*image);
        else
            capture = std::move(image).error();
    }
    return create_friction_report(body, capture, clock);
}

Result<Json> create_friction_report(Json const& body, CaptureOutcome const& capture, Clock const& clock)
{
    auto const folder = friction_dir();
    if (!folder)
        return std::unexpected(friction_unavailable());
    return write_friction_report(*folder, body, capture, clock);
}

Result<Json> write_friction_report(fs::path const& folder, Json const& body, CaptureOutcome const& capture,
                                   Clock const& clock)
{
    ZOLK_TRY(check_body(body));
    auto const given = json_text_member(body, "when");
    std::string const when = given && is_when_shape(*given) ? std::string(*given) : now_when(clock);
    std::string const date = when.substr(0, 10);
    std::string const time = when.substr(11);

    fs::path const day = folder / "friction" / date;
    std::string name = time;
    std::error_code ec;
    for (int n = 2; fs::exists(day / name, ec) || ec; ++n) {
        if (ec)
            return std::unexpected(friction_unavailable());
        name = time + "-" + std::to_string(n);
    }
    fs::path const report = day / name;
    if (!create_private_dirs(report))
        return std::unexpected(friction_unavailable());
    for (std::string_view const member : {"console", "events", "chat"}) {
        auto const file = report / (std::string(member) + ".json");
        if (!write_file_atomically(file, body.at(std::string(member)).dump(2), TempName::AppendTmp))
            return std::unexpected(friction_unavailable());
    }

    auto const [captured, capture_error] = store_capture(capture);
    std::string const relative = "friction/" + date + "/" + name;
    Json const& chat = body.at("chat");
    Json const chat_id = chat.is_object() && chat.contains("id") ? chat.at("id") : Json(nullptr);
    Json event = Json::object();
    event["folder"] = relative;
    event["capture"] = captured;
    event["capture_error"] = capture_error;
    event["chat_id"] = chat_id;
    append_friction_line(folder, "report", event, clock);
    return Json{{"capture", captured}, {"folder", relative}, {"ok", true}};
}

}  // namespace zolk::friction
