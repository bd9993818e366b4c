#include "native_history/tool_call_details.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>

#include "foundation/text_clean.hpp"
#include "foundation/utf8.hpp"
#include "native_history/json_paths.hpp"
#include "native_history/tool_summaries.hpp"

namespace zolk::native_history {

namespace {

constexpr std::size_t kNameMaxChars = 128;
constexpr std::size_t kDescriptionMaxChars = 160;
constexpr std::size_t kChatIdMaxChars = 64;
constexpr std::size_t kRelayTextMaxChars = 4000;
constexpr std::size_t kSeenReasonMaxChars = 200;
constexpr std::size_t kErrorLineMaxChars = 300;
constexpr std::size_t kGuionMaxCalls = 40;
constexpr std::size_t kGuionCodeMaxChars = 6000;

constexpr std::string_view kRelayFallbackError = "no se pudo entregar";
constexpr std::string_view kSeenFallbackError = "Zolk no lo aceptó";

constexpr std::array<std::string_view, 4> kWaitCommands{"list", "sources", "create", "cancel"};
constexpr std::array<std::string_view, 10> kWebhookCommands{"get",    "list",   "test",   "pause",  "create",
                                                            "update", "resume", "rotate", "replay", "delete"};

bool is_failed_call(Json const& item)
{
    Json const& status = at(item, "status");
    Json const& success = at(item, "success");
    return is_text_equal(status, "failed") || is_text_equal(status, "error") ||
        (success.is_boolean() && !success.get<bool>());
}

// The error the engine reported for the call: `error` → `message`, else `error` itself when it is a text.
std::optional<std::string_view> call_error_text(Json const& item)
{
    Json const& error = at(item, "error");
    if (auto const message = as_text(at(error, "message")))
        return message;
    return as_text(error);
}

// The first line that holds more than white space, trimmed and cut to 300 characters.
std::optional<std::string> error_line(std::string_view text)
{
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view const line = trim_unicode_white_space(text.substr(start, end - start));
        if (!line.empty())
            return utf8_prefix(line, kErrorLineMaxChars);
        start = end + 1;
    }
    return std::nullopt;
}

std::string prefix_or_empty(Json const& value, std::size_t max_chars)
{
    auto const text = as_text(value);
    return text ? utf8_prefix(*text, max_chars) : std::string();
}

// The text a tool returned: the first content part's `text`, else a plain text `result`.
std::optional<std::string_view> tool_result_text(Json const& item)
{
    Json const& result = at(item, "result");
    if (auto const text = as_text(at(first_element(at(result, "content")), "text")))
        return text;
    return as_text(result);
}

std::optional<Json> parse_trimmed(std::string_view text) { return parse_json(trim_unicode_white_space(text)); }

Json relay_details(Json const& item, std::string chat_id)
{
    Json const& arguments = at(item, "arguments");
    Json relay = {{"chat_id", std::move(chat_id)},
                  {"text", prefix_or_empty(at(arguments, "message"), kRelayTextMaxChars)}};
    if (is_failed_call(item)) {
        auto const error = call_error_text(item);
        auto line = error ? error_line(*error) : std::nullopt;
        relay["error"] = line ? std::move(*line) : std::string(kRelayFallbackError);
    }
    return relay;
}

Json seen_details(Json const& item)
{
    Json seen = {{"reason", prefix_or_empty(at(at(item, "arguments"), "motivo"), kSeenReasonMaxChars)}};
    std::optional<Json> parsed;
    if (auto const text = tool_result_text(item))
        parsed = parse_json(*text);
    bool const refused_by_zolk = parsed && at(*parsed, "ok").is_boolean() && !at(*parsed, "ok").get<bool>();
    if (!is_failed_call(item) && !refused_by_zolk)
        return seen;

    // The reason worth showing: Zolk's own message, else the message inside a JSON error, else the error as sent.
    std::optional<std::string> chosen;
    if (parsed && at(*parsed, "message").is_string()) {
        chosen = at(*parsed, "message").get<std::string>();
    } else if (auto const error = call_error_text(item)) {
        auto const parsed_error = parse_trimmed(*error);
        if (parsed_error && at(*parsed_error, "message").is_string())
            chosen = at(*parsed_error, "message").get<std::string>();
        else
            chosen = std::string(*error);
    }
    auto line = chosen ? error_line(*chosen) : std::nullopt;
    seen["error"] = line ? std::move(*line) : std::string(kSeenFallbackError);
    return seen;
}

std::optional<Json> guion_details(Json const& item)
{
    Json const& result = at(item, "result");
    Json const& error = at(item, "error");
    std::optional<std::string_view> run_text = as_text(at(first_element(at(result, "content")), "text"));
    for (Json const* candidate : {&result, &at(error, "message"), &error}) {
        if (run_text)
            break;
        run_text = as_text(*candidate);
    }
    if (!run_text)
        return std::nullopt;
    auto const run = parse_trimmed(*run_text);
    if (!run || !at(*run, "calls").is_array())
        return std::nullopt;

    Json const& calls = at(*run, "calls");
    Json summaries = Json::array();
    for (std::size_t i = 0; i < calls.size() && i < kGuionMaxCalls; ++i)
        summaries.push_back(summarize_guion_call(calls[i]));
    Json const& ok = at(*run, "ok");
    Json const& elapsed = at(*run, "elapsed_ms");
    Json const& truncated = at(*run, "truncated");
    Json guion = {{"ok", ok.is_boolean() ? ok.get<bool>() : true},
                  {"calls", std::move(summaries)},
                  {"elapsed_ms", is_non_negative_integer(elapsed) ? elapsed : Json(nullptr)},
                  {"truncated", truncated.is_boolean() ? truncated.get<bool>() : false}};
    if (ok.is_boolean() && !ok.get<bool>()) {
        if (auto const message = as_text(at(*run, "message")))
            guion["error"] = strip_control_chars_max(*message, kErrorLineMaxChars);
    }
    if (auto const code = as_text(at(at(item, "arguments"), "code")))
        guion["code"] = utf8_prefix(*code, kGuionCodeMaxChars);
    return guion;
}

// The command of a call to one of Zolk's scheduling tools, when it is one the history names.
std::optional<std::string_view> listed_command(Json const& item, std::span<std::string_view const> commands)
{
    auto const command = as_text(at(at(item, "arguments"), "command"));
    if (!command || std::ranges::find(commands, *command) == commands.end())
        return std::nullopt;
    return command;
}

}  // namespace

std::optional<std::string> bounded_clean_text(Json const& value, std::size_t max_chars)
{
    auto const text = as_text(value);
    if (!text)
        return std::nullopt;
    std::string_view const trimmed = trim_unicode_white_space(*text);
    if (trimmed.empty() || utf8_length(trimmed) > max_chars || has_control_char(trimmed))
        return std::nullopt;
    return std::string(trimmed);
}

Json tool_call_details(Json const& item)
{
    Json details = Json::object();
    Json const& type = at(item, "type");
    Json const& tool = at(item, "tool");
    Json const& server = at(item, "server");
    if (auto name = bounded_clean_text(tool, kNameMaxChars))
        details["tool"] = std::move(*name);
    if (is_text_equal(type, "dynamicToolCall") || is_text_equal(type, "mcpToolCall")) {
        if (auto name = bounded_clean_text(server, kNameMaxChars))
            details["server"] = std::move(*name);
    }
    // The browser host writes its own descriptions of script calls; the engine's would only repeat the script.
    if (!is_text_equal(server, "cua_repl")) {
        if (auto description = bounded_clean_text(at(item, "description"), kDescriptionMaxChars))
            details["description"] = std::move(*description);
    }
    if (is_text_equal(tool, "chat_message")) {
        if (auto chat_id = bounded_clean_text(at(at(item, "arguments"), "chat_id"), kChatIdMaxChars))
            details["relay"] = relay_details(item, std::move(*chat_id));
    }
    if (is_text_equal(tool, "aviso_visto"))
        details["seen"] = seen_details(item);
    if (is_text_equal(tool, "guion")) {
        if (auto guion = guion_details(item))
            details["guion"] = std::move(*guion);
    }
    if (is_text_equal(tool, "zolk_rutinas")) {
        auto const command = as_text(at(at(item, "arguments"), "command"));
        if (auto const verb = command ? routine_action_verb(*command) : std::nullopt)
            details["description"] = *verb;
    }
    if (is_text_equal(tool, "zolk_esperas")) {
        if (auto const command = listed_command(item, kWaitCommands))
            details["description"] = *command;
    }
    if (is_text_equal(tool, "zolk_webhooks")) {
        if (auto const command = listed_command(item, kWebhookCommands))
            details["description"] = *command;
    }
    return details;
}

std::optional<Json> browser_js_call_details(Json const& item)
{
    Json const& tool = at(item, "tool");
    if (!is_text_equal(at(item, "type"), "mcpToolCall") || !is_text_equal(at(item, "server"), "cua_repl") ||
        !(is_text_equal(tool, "js") || is_text_equal(tool, "js_reset")))
        return std::nullopt;
    return Json{{"server", "cua_repl"},
                {"tool", tool},
                {"duration_ms", at(item, "durationMs")},
                {"result", {{"source", "Zolk browser host"}, {"status", at(item, "status")}}}};
}

}  // namespace zolk::native_history
