#include "server/router.hpp"

#include <boost/beast/http/field.hpp>

#include "async/blocking_work.hpp"
#include "server/interface_files.hpp"
#include "server/local_guard.hpp"
#include "server/request_trace.hpp"

namespace zolk::server {

namespace {

std::optional<std::string_view> first_value(http::request<http::string_body> const& request, http::field field)
{
    auto const range = request.equal_range(field);
    if (range.first == range.second)
        return std::nullopt;
    return std::string_view(range.first->value().data(), range.first->value().size());
}

Answer method_not_allowed(RouteRow const& row)
{
    Answer answer = plain_text_answer(http::status::method_not_allowed, "Method Not Allowed");
    answer.message.set(http::field::allow, allowed_methods(row));
    return answer;
}

}  // namespace

Router::Router(ServerState state, std::filesystem::path interface_folder)
    : m_state(std::move(state)),
      m_interface_folder(std::move(interface_folder)),
      m_rows(api_route_table())
{
}

bool Router::set_handler(std::string_view pattern, RouteMethod method, RouteHandler handler, BodyUse body)
{
    for (auto& row : m_rows) {
        if (row.pattern != pattern)
            continue;
        if (!row.takes(method))
            return false;
        (method == RouteMethod::Get ? row.on_get : row.on_post) = HandlerSlot{std::move(handler), body};
        return true;
    }
    return false;
}

boost::asio::awaitable<Answer> Router::answer(IncomingRequest& request) const
{
    // Both live in this frame, which outlives every layer's await.
    NextService const routed = [this](IncomingRequest& inner) { return route(inner); };
    NextService const guarded = [this, &routed](IncomingRequest& inner) {
        return guard_local_request(m_state, inner, routed);
    };
    co_return co_await trace_request(m_state, request, guarded);
}

boost::asio::awaitable<Answer> Router::route(IncomingRequest& request) const
{
    std::string_view const path = request_path(request.message.target());
    auto match = match_route(m_rows, path);
    if (!match)
        co_return co_await fallback(request);

    RouteRow const& row = m_rows[match->row];
    std::string_view const method = request.message.method_string();
    bool const as_get = method == "GET" || method == "HEAD";
    if (!(as_get ? row.takes(RouteMethod::Get) : (method == "POST" && row.takes(RouteMethod::Post))))
        co_return method_not_allowed(row);

    // A route whose handler is not built yet answers as if no route took the path.
    HandlerSlot const& slot = as_get ? row.on_get : row.on_post;
    if (!slot.handler)
        co_return co_await fallback(request);

    if (slot.body == BodyUse::Standard) {
        auto const outcome = co_await request.body.read(row.body_limit);
        if (outcome == RequestBody::Outcome::TooLarge)
            co_return plain_text_answer(http::status::payload_too_large, "Payload Too Large");
        if (outcome == RequestBody::Outcome::Failed)
            co_return plain_text_answer(http::status::bad_request, "Bad Request");
    }
    RouteContext context{.state = m_state, .request = request, .params = std::move(match->params)};
    co_return co_await slot.handler(context);
}

boost::asio::awaitable<Answer> Router::fallback(IncomingRequest& request) const
{
    auto const& message = request.message;
    // The views point into the request message, which outlives the awaited read.
    InterfaceFileRequest const file_request{
        .method = message.method_string(),
        .target = message.target(),
        .range = first_value(message, http::field::range),
        .if_modified_since = first_value(message, http::field::if_modified_since),
        .if_unmodified_since = first_value(message, http::field::if_unmodified_since),
    };
    co_return co_await async::run_blocking(
        [this, &file_request] { return answer_interface_file(m_interface_folder, file_request); });
}

}  // namespace zolk::server
