// A small HTTP/1.1 client for the server tests: sends the exact request bytes a test writes (any header, any byte,
// from any loopback source address) over a real socket and reads one answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zolk::server::testing {

struct HttpReply {
    unsigned status = 0;
    std::vector<std::pair<std::string, std::string>> headers;  // in the order received
    std::string body;

    // The first value of a header (name compared without letter case), empty when absent.
    [[nodiscard]] std::string header(std::string_view name) const;
    [[nodiscard]] bool has_header(std::string_view name) const;
};

struct HttpRequest {
    std::string method = "GET";
    std::string target = "/";
    std::vector<std::pair<std::string, std::string>> headers;  // written as given, in order
    std::optional<std::string> body;  // with a Content-Length of its size
};

// The request's bytes.
[[nodiscard]] std::string request_text(HttpRequest const& request);

// Connects to 127.0.0.1:`port` (from `source_address` when given), writes `raw` and reads one answer (as the answer
// to a HEAD request when `head` is set). A test failure is recorded, and an empty reply returned, when the
// exchange fails; reads give up after ten seconds.
[[nodiscard]] HttpReply exchange_raw(std::uint16_t port, std::string_view raw, bool head = false,
                                 std::optional<std::string> source_address = std::nullopt);

[[nodiscard]] inline HttpReply send(std::uint16_t port, HttpRequest const& request,
                                    std::optional<std::string> source_address = std::nullopt)
{
    return exchange_raw(port, request_text(request), request.method == "HEAD", std::move(source_address));
}

}  // namespace zolk::server::testing
