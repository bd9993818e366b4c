#include "server/http_test_client.hpp"

#include <sys/socket.h>
#include <sys/time.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <gtest/gtest.h>

namespace zolk::server::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

std::string HttpReply::header(std::string_view name) const
{
    for (auto const& [key, value] : headers) {
        if (beast::iequals(key, name))
            return value;
    }
    return {};
}

bool HttpReply::has_header(std::string_view name) const
{
    for (auto const& [key, value] : headers) {
        if (beast::iequals(key, name))
            return true;
    }
    return false;
}

std::string request_text(HttpRequest const& request)
{
    std::string text = request.method + " " + request.target + " HTTP/1.1\r\n";
    for (auto const& [name, value] : request.headers)
        text += name + ": " + value + "\r\n";
    if (request.body)
        text += "Content-Length: " + std::to_string(request.body->size()) + "\r\n";
    text += "\r\n";
    if (request.body)
        text += *request.body;
    return text;
}

HttpReply exchange_raw(std::uint16_t port, std::string_view raw, bool head, std::optional<std::string> source_address)
{
    asio::io_context io;
    tcp::socket socket(io);
    boost::system::error_code error;
    socket.open(tcp::v4(), error);
    if (!error && source_address)
        socket.bind(tcp::endpoint(asio::ip::make_address(*source_address), 0), error);
    if (!error)
        socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port), error);
    if (error) {
        ADD_FAILURE() << "cannot connect to port " << port << ": " << error.message();
        return {};
    }
    timeval timeout{.tv_sec = 10, .tv_usec = 0};
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

    // A server may answer (and close) before it has read the whole request; the answer is read either way.
    asio::write(socket, asio::buffer(raw.data(), raw.size()), error);

    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(boost::none);
    parser.skip(head);
    http::read(socket, buffer, parser, error);
    if (error) {
        ADD_FAILURE() << "no answer from port " << port << ": " << error.message();
        return {};
    }
    auto const& message = parser.get();
    HttpReply reply;
    reply.status = message.result_int();
    for (auto const& field : message)
        reply.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    reply.body = message.body();
    return reply;
}

}  // namespace zolk::server::testing
