#include "server/local_guard.hpp"

#include <boost/beast/http/field.hpp>

#include "server/error_answer.hpp"
#include "server/server_errors.hpp"

namespace zolk::server {

namespace {

constexpr std::string_view kApiPrefix = "/api/";
constexpr std::string_view kModStatePrefix = "/api/v2/mod-state/";
constexpr std::string_view kIntegrationsPrefix = "/api/v2/integrations/";
constexpr std::string_view kReturnPath = "/complementos/return";
constexpr std::string_view kBootstrapPath = "/api/bootstrap";

// Header text as the guard reads it: every byte a tab or in 0x20..0x7E.
bool is_text(std::string_view value)
{
    for (char c : value) {
        auto const byte = static_cast<unsigned char>(c);
        if (byte != '\t' && (byte < 0x20 || byte > 0x7e))
            return false;
    }
    return true;
}

// The first value of a header, when the request has one.
std::optional<std::string_view> first_header(http::request<http::string_body> const& request, std::string_view name)
{
    auto const range = request.equal_range(name);
    if (range.first == range.second)
        return std::nullopt;
    return std::string_view(range.first->value().data(), range.first->value().size());
}

std::optional<std::string_view> first_text_header(http::request<http::string_body> const& request,
                                                  std::string_view name)
{
    auto value = first_header(request, name);
    if (value && !is_text(*value))
        return std::nullopt;
    return value;
}

bool is_loopback(boost::asio::ip::address const& address)
{
    if (address.is_v4())
        return (address.to_v4().to_uint() >> 24) == 127;
    return address.is_v6() && address.to_v6() == boost::asio::ip::address_v6::loopback();
}

std::string_view trim_white(std::string_view text)
{
    auto const first = text.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string_view::npos)
        return {};
    auto const last = text.find_last_not_of(" \t\r\n\v\f");
    return text.substr(first, last - first + 1);
}

bool has_session_cookie(ServerState const& state, std::optional<std::string_view> cookie)
{
    std::string const wanted = std::string(kSessionCookieName) + "=" + state.session_token;
    std::string_view rest = cookie.value_or(std::string_view{});
    for (;;) {
        auto const semicolon = rest.find(';');
        if (trim_white(rest.substr(0, semicolon)) == wanted)
            return true;
        if (semicolon == std::string_view::npos)
            return false;
        rest.remove_prefix(semicolon + 1);
    }
}

}  // namespace

GuardDecision check_local_request(ServerState const& state, http::request<http::string_body> const& request,
                                  std::optional<boost::asio::ip::address> const& peer)
{
    GuardDecision decision;
    std::string const expected_origin = "http://" + state.host;
    std::string_view const path = request_path(request.target());
    std::string_view const method = request.method_string();
    auto const origin = first_text_header(request, "origin");
    auto refuse = [&](CoreError error) {
        decision.refusal = std::move(error);
        return decision;
    };

    auto const host = first_header(request, "host");
    if (!host || !is_text(*host) || *host != state.host)
        return refuse(host_denied("Origen local no autorizado."));

    if (origin && *origin != expected_origin)
        return refuse(origin_denied("Origen no autorizado."));

    if (!(method == "GET" && path == kReturnPath)) {
        auto const fetch_site = first_text_header(request, "sec-fetch-site");
        if (fetch_site && *fetch_site == "cross-site")
            return refuse(origin_denied("Origen no autorizado."));
    }

    decision.is_bootstrap = method == "GET" && path == kBootstrapPath;

    bool skip_session = false;
    if (method == "POST" && path.starts_with(kModStatePrefix)) {
        if (origin || first_header(request, "sec-fetch-site") || first_header(request, "sec-fetch-mode"))
            return refuse(origin_denied("Una página web no escribe en un mod."));
        if (peer && !is_loopback(*peer))
            return refuse(host_denied("Solo desde este equipo."));
        skip_session = true;
    }

    if (!path.starts_with(kApiPrefix)) {
        decision.interface_path = true;
        return decision;
    }

    if (!skip_session && !decision.is_bootstrap) {
        if (!has_session_cookie(state, first_text_header(request, "cookie")))
            return refuse(session_expired());
        if (method != "GET") {
            auto const csrf = first_text_header(request, kCsrfHeader);
            if (!origin || *origin != expected_origin || !csrf || *csrf != state.csrf_token)
                return refuse(csrf_denied());
        }
    }
    return decision;
}

std::string guard_content_security_policy(std::optional<std::uint16_t> viewer_port)
{
    std::string frames = "'none'";
    if (viewer_port) {
        std::string const port = std::to_string(*viewer_port);
        frames = "http://127.0.0.1:" + port + " http://*.localhost:" + port;
    }
    return "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
           "media-src 'self' blob:; connect-src 'self'; frame-src " +
           frames + "; object-src 'none'; base-uri 'none'; frame-ancestors 'none'";
}

std::string session_cookie(ServerState const& state)
{
    return std::string(kSessionCookieName) + "=" + state.session_token + "; Path=/api; HttpOnly; SameSite=Strict";
}

boost::asio::awaitable<Answer> guard_local_request(ServerState const& state, IncomingRequest& request,
                                                   NextService const& next)
{
    GuardDecision const decision = check_local_request(state, request.message, request.peer);
    if (decision.refusal)
        co_return api_error_response(*decision.refusal);

    std::optional<std::uint16_t> viewer_port;
    if (decision.interface_path && state.ensure_viewer) {
        auto started = co_await state.ensure_viewer();
        if (started)
            viewer_port = *started;
    }

    Answer answer = co_await next(request);
    std::string_view const path = request_path(request.message.target());
    auto& message = answer.message;
    message.set(http::field::cache_control, "no-store");
    message.set("x-content-type-options", "nosniff");
    message.set("referrer-policy", "no-referrer");
    if (path.starts_with(kIntegrationsPrefix) && path.ends_with("/logo"))
        message.set("content-security-policy", "default-src 'none'; sandbox");
    else
        message.set("content-security-policy", guard_content_security_policy(viewer_port));
    if (decision.is_bootstrap)
        message.set(http::field::set_cookie, session_cookie(state));
    co_return answer;
}

}  // namespace zolk::server
