#include "server/request_trace.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "debug_log/boot_trace_line.hpp"
#include "foundation/boot_trace.hpp"
#include "foundation/json.hpp"
#include "friction/friction_journal.hpp"
#include "server/request_log.hpp"
#include "server/route_path.hpp"
#include "service/service.hpp"

namespace zolk::server {

namespace {

enum class PendingPhase { None, FirstState, FirstChat };

// Event streams, and the routes through which the interface writes its own log and friction, are not traced: they
// would only log themselves.
bool is_traced_api_path(std::string_view path)
{
    return path.starts_with("/api/") && !path.ends_with("/events") && !path.starts_with("/api/v2/debug-log") &&
           !path.starts_with("/api/v2/friction");
}

// A GET of one chat's record, "/api/v2/chats/{cid}" (the empty id included).
bool is_chat_record_read(std::string_view method, std::string_view path)
{
    return method == "GET" && path.starts_with("/api/v2/chats/") && std::ranges::count(path, '/') == 4;
}

std::optional<std::string_view> friction_kind(std::string_view method, std::string_view path, unsigned status)
{
    if (status >= 500 && status <= 599 && !path.ends_with("/logo"))
        return "core.error";
    if (status >= 400 && status <= 499 && method == "POST" && path.ends_with("/send"))
        return "send.refused";
    return std::nullopt;
}

}  // namespace

boost::asio::awaitable<Answer> trace_request(ServerState const& state, IncomingRequest& request,
                                             NextService const& next)
{
    // Copied: the request message may be changed by the layers inside.
    std::string const method(request.message.method_string());
    std::string const path(request_path(request.message.target()));
    bool const api = is_traced_api_path(path);

    PendingPhase pending = PendingPhase::None;
    if (path == "/api/bootstrap") {
        boot_trace_mark("interface_asks");
        pending = PendingPhase::FirstState;
    } else if (is_chat_record_read(method, path)) {
        pending = PendingPhase::FirstChat;
    }

    auto const start = std::chrono::steady_clock::now();
    Answer answer = co_await next(request);
    auto const elapsed = std::chrono::steady_clock::now() - start;

    unsigned const status = answer.message.result_int();
    std::filesystem::path const base = state.service ? state.service->root() : std::filesystem::path{};
    if (pending == PendingPhase::FirstChat && status >= 200 && status <= 299 && state.service)
        debug_log::boot_trace_finish(base, "first_chat");
    else if (pending == PendingPhase::FirstChat)
        boot_trace_mark("first_chat");
    else if (pending == PendingPhase::FirstState)
        boot_trace_mark("first_state");

    if (!api)
        co_return answer;
    std::optional<std::string_view> code;
    if (answer.error_code)
        code = answer.error_code->code;
    auto const ms = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    if (state.service)
        log_api_request(base, method, path, static_cast<std::uint16_t>(status), ms, code);
    if (auto const kind = friction_kind(method, path, status)) {
        Json fields = Json::object();
        fields["route"] = path_before_query(path);
        fields["status"] = status;
        fields["code"] = code ? Json(std::string(*code)) : Json(nullptr);
        friction::record_friction_event(*kind, fields);
    }
    co_return answer;
}

}  // namespace zolk::server
