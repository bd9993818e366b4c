// What a route, the interface-file fallback or a layer of the local server answers: an HTTP response with a
// complete body, or a head followed by a body that a producer writes piece by piece for as long as it runs (the
// event streams), and the marker that tells the request trace which error an error answer was made from.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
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

// Where the producer of a streamed answer writes its body, on the connection's own executor.
class AnswerStream {
public:
    virtual ~AnswerStream() = default;
    // Sends `bytes` to the client now, as they are. False once the connection failed, the client went away or a
    // write took longer than the server's write timeout: nothing written later reaches the client.
    [[nodiscard]] virtual boost::asio::awaitable<bool> write(std::string_view bytes) = 0;
};

// Writes a streamed answer's body until it returns. The connection cancels it (its awaits throw or fail) when the
// client goes away or the server stops; the body then ends where it stood.
using AnswerProducer = std::function<boost::asio::awaitable<void>(AnswerStream&)>;

struct Answer {
    http::response<http::string_body> message;
    std::optional<ErrorCode> error_code;
    // Set on a streamed answer: `message` is then only its head (status and headers, which the layers may change
    // like any other answer's; its body is ignored), and the connection writes the head, then runs the producer
    // (not for a HEAD request), then closes. HTTP/1.1 clients get the body in chunks, HTTP/1.0 clients up to the
    // connection's end.
    AnswerProducer stream;
};

// A body-less answer with this status.
[[nodiscard]] Answer empty_answer(http::status status);

// A short plain-text answer (the server's own 405, 413 and malformed-request answers).
[[nodiscard]] Answer plain_text_answer(http::status status, std::string_view text);

}  // namespace zolk::server
