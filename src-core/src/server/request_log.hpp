// The request line the local server's trace layer writes into the debug log for each finished API request worth
// noting. It belongs to the HTTP layer: it reads the request's method, path and status, and names the route as the
// server's route paths do.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "foundation/clock.hpp"

namespace zolk::server {

// Writes {"code","event":"request","level","method","ms","route","source":"core","status","t"} when the
// method is "POST", the status is at least 400 or the request took at least 500 ms; otherwise nothing. The
// route is the path before its query with identifier-like segments replaced by ":id". Level: "error" from
// status 500, "warn" from status 400 or 2,000 ms, else "info". Failures are swallowed like every append.
void log_api_request(std::filesystem::path const& base, std::string_view method, std::string_view path,
                     std::uint16_t status, std::uint64_t elapsed_ms, std::optional<std::string_view> code,
                     Clock const& clock = system_clock());

}  // namespace zolk::server
