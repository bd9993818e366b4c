#include "server/request_log.hpp"

#include <string>

#include "debug_log/debug_log.hpp"
#include "foundation/json.hpp"
#include "server/route_path.hpp"

namespace zolk::server {

namespace {

constexpr std::uint64_t kSlowRequestMs = 500;
constexpr std::uint64_t kVerySlowRequestMs = 2'000;

std::string_view request_level(std::uint16_t status, std::uint64_t elapsed_ms)
{
    if (status >= 500)
        return "error";
    if (status >= 400 || elapsed_ms >= kVerySlowRequestMs)
        return "warn";
    return "info";
}

}  // namespace

void log_api_request(std::filesystem::path const& base, std::string_view method, std::string_view path,
                     std::uint16_t status, std::uint64_t elapsed_ms, std::optional<std::string_view> code,
                     Clock const& clock)
{
    // Quick successful reads are the bulk of the traffic and tell nothing; writes, failures and slowness do.
    if (method != "POST" && status < 400 && elapsed_ms < kSlowRequestMs)
        return;
    try {
        Json line = Json::object();
        line["source"] = "core";
        line["event"] = "request";
        line["method"] = std::string(method);
        line["route"] = path_before_query(path);
        line["status"] = status;
        line["ms"] = elapsed_ms;
        line["code"] = code ? Json(std::string(*code)) : Json(nullptr);
        line["level"] = request_level(status, elapsed_ms);
        debug_log::append_debug_log(base, std::move(line), clock);
    } catch (std::exception const&) {
        // Like every log write, a request line that cannot be built is lost silently.
    }
}

}  // namespace zolk::server
