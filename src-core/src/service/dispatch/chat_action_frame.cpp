#include "service/dispatch/chat_action_frame.hpp"

#include <utility>

#include "app_store/chats.hpp"
#include "async/blocking_work.hpp"
#include "service/dispatch/api_path_router.hpp"
#include "service/routes/route_match.hpp"
#include "service/routes/route_tables.hpp"
#include "service/service.hpp"

namespace zolk::service {

bool is_chat_action_path(std::span<std::string_view const> segments)
{
    return segments_fit("/api/v2/chats/{chat_id}/{action}", segments);
}

boost::asio::awaitable<Result<Json>> dispatch_chat_action(RouteRequest const& request)
{
    auto const chat_id = request.segments[4];
    auto chat = co_await async::run_blocking([&] { return app_store::read_chat(request.service.store(), chat_id); });
    if (!chat)
        co_return std::unexpected(std::move(chat).error());
    auto const* action = route_tables().chat_action(request.segments[5]);
    if (action == nullptr)
        co_return std::unexpected(not_found("Acción desconocida."));
    auto checked = apply_route_rules(action->rules, request.caller, request.body);
    if (!checked)
        co_return std::unexpected(std::move(checked).error());
    if (action->handler == nullptr)
        co_return std::unexpected(route_not_available());
    ChatRouteRequest const chat_request{.request = request, .chat_id = chat_id, .chat = *chat};
    co_return co_await action->handler(chat_request);
}

}  // namespace zolk::service
