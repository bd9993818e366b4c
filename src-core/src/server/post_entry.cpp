#include "server/post_entry.hpp"

#include <exception>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/field.hpp>

#include "debug_log/open_logs_folder.hpp"
#include "debug_log/ui_log.hpp"
#include "foundation/path_text.hpp"
#include "friction/friction_report.hpp"
#include "friction/ui_friction.hpp"
#include "server/error_answer.hpp"
#include "server/json_answer.hpp"
#include "server/router.hpp"
#include "server/window_control.hpp"
#include "service/action_dispatcher.hpp"
#include "service/api_path_router.hpp"
#include "service/blocking_work.hpp"
#include "service/fast_send.hpp"
#include "service/service.hpp"

namespace zolk::server {

namespace {

constexpr std::uint64_t kAttachmentCeiling = 36'700'160;
constexpr std::uint64_t kImportCeiling = 2'097'152;
constexpr std::uint64_t kMemoryCeiling = 4'194'304;
constexpr std::uint64_t kCredentialsCeiling = 25'165'824;
constexpr std::uint64_t kDefaultCeiling = 128'000;

CoreError json_required() { return invalid_input("Se requiere una solicitud JSON."); }
CoreError too_large() { return invalid_input("Solicitud demasiado grande."); }
CoreError invalid_json() { return invalid_input("Solicitud JSON inválida."); }
CoreError friction_unavailable() { return core_error("friction_unavailable", kGenericErrorMessage, 409); }

// Exactly "application/json", byte for byte: no parameter, no other letter case.
bool is_json_content_type(http::request<http::string_body> const& message)
{
    auto const range = message.equal_range(http::field::content_type);
    return range.first != range.second && range.first->value() == "application/json";
}

// The friction report on the service's blocking pool: it waits for the window's picture and writes files. A worker
// that ends without a result answers friction_unavailable.
boost::asio::awaitable<Result<Json>> report_friction(ServerState const& state, Json const& body)
{
    auto host = state.window_host;
    auto work = [&body, host]() -> Result<Json> {
        try {
            return friction::capture_and_report(body, host);
        } catch (std::exception const&) {
            return std::unexpected(friction_unavailable());
        }
    };
    if (!state.service || !state.service->blocking_executor)
        co_return work();
    try {
        co_return co_await boost::asio::co_spawn(
            state.service->blocking_executor, [&work]() -> boost::asio::awaitable<Result<Json>> { co_return work(); },
            boost::asio::use_awaitable);
    } catch (std::exception const&) {
        co_return std::unexpected(friction_unavailable());
    }
}

boost::asio::awaitable<Result<Json>> open_log_folder(service::Service& service, Json const& body)
{
    if (!body.is_object() || !body.empty())
        co_return std::unexpected(core_error_for_code("invalid_input"));
    co_return co_await service::off_io_thread(service,
                                              [&service] { return debug_log::open_logs_folder(service.root); });
}

// The paths the entry answers itself, and the chat actions; anything else goes to the service's request entry.
boost::asio::awaitable<Result<Json>> dispatch_post(ServerState const& state, std::string_view path, Json const& body)
{
    if (path == "/api/v2/window")
        co_return co_await control_window(state, body);
    if (path == "/api/v2/friction")
        co_return friction::record_ui_friction(body);
    if (path == "/api/v2/friction/report")
        co_return co_await report_friction(state, body);
    if (!state.service)
        co_return std::unexpected(service::route_not_available());
    service::Service& service = *state.service;
    if (path == "/api/v2/debug-log")
        co_return debug_log::write_ui_log(service.root, body);
    if (path == "/api/v2/debug-log/open")
        co_return co_await open_log_folder(service, body);

    auto const segments = split_request_path(path);
    if (segments.size() == 6 && segments[1] == "api" && segments[2] == "v2" && segments[3] == "chats") {
        std::string_view const chat_id = segments[4];
        std::string_view const chat_action = segments[5];
        if (chat_action == "send")
            co_return co_await service::send_and_start(service, path, chat_id, body);
        // Editing the last message and warming or cooling a chat's thread are not built yet: they answer so
        // rather than reaching the path router, which never takes them.
        if (chat_action == "edit-last" || chat_action == "warm" || chat_action == "cool")
            co_return std::unexpected(service::route_not_available());
    }
    co_return co_await service::handle_service_request(service, path, body);
}

boost::asio::awaitable<Answer> post_handler(RouteContext& context)
{
    ServerState const state = context.state;
    auto result = co_await handle_api_post(state, context.request);
    if (!result)
        co_return api_error_response(std::move(result).error());
    co_return json_answer(*result);
}

}  // namespace

std::uint64_t post_body_ceiling(std::string_view path)
{
    if (path == "/api/v2/attachments" || path == "/api/v2/attachments/annotation")
        return kAttachmentCeiling;
    if (path.starts_with("/api/v2/imports/"))
        return kImportCeiling;
    if (path == "/api/v2/memory/user")
        return kMemoryCeiling;
    if (path == "/api/v2/credentials")
        return kCredentialsCeiling;
    return kDefaultCeiling;
}

boost::asio::awaitable<Result<Json>> handle_api_post(ServerState const& state, IncomingRequest& request)
{
    if (!is_json_content_type(request.message))
        co_return std::unexpected(json_required());
    std::string const path(request_path(request.message.target()));
    auto const outcome = co_await request.body.read(post_body_ceiling(path));
    if (outcome != RequestBody::Outcome::Read)
        co_return std::unexpected(too_large());
    auto parsed = parse_json(request.message.body());
    if (!parsed)
        co_return std::unexpected(invalid_json());
    Json const body = std::move(*parsed);
    co_return co_await dispatch_post(state, path, body);
}

void install_action_routes(Router& router)
{
    for (std::string_view const pattern : {"/api/v2/{*path}", "/api/v2/attachments", "/api/v2/attachments/annotation",
                                           "/api/v2/chats/{cid}/programs", "/api/v2/chats/{cid}/browser-permissions"})
        (void)router.set_handler(pattern, RouteMethod::Post, post_handler, BodyUse::Own);
}

}  // namespace zolk::server
