// What a route, the interface-file fallback or a layer of the local server answers: an HTTP response with a
// complete body, and the marker that tells the request trace which error an error answer was made from.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>

namespace zolk::server {

namespace http = boost::beast::http;

// The code of the CoreError an answer was made from. Carried beside the response, never as a header; only the
// error answer sets it.
struct ErrorCode {
    std::string code;

    bool operator==(ErrorCode const&) const = default;
};

struct Answer {
    http::response<http::string_body> message;
    std::optional<ErrorCode> error_code;
};

// A body-less answer with this status.
[[nodiscard]] Answer empty_answer(http::status status);

// A short plain-text answer (the server's own 405, 413 and malformed-request answers).
[[nodiscard]] Answer plain_text_answer(http::status status, std::string_view text);

}  // namespace zolk::server
