#include "service/routes/chat_turn_routes.hpp"

#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "async/blocking_work.hpp"
#include "harness/turns/approval_answers.hpp"
#include "harness/harness.hpp"
#include "service/dispatch/api_path_router.hpp"
#include "service/views/chat_live.hpp"
#include "service/engine/chat_turn_stop.hpp"
#include "service/dispatch/request_fields.hpp"
#include "service/sync/restart_reconciliation.hpp"
#include "service/service.hpp"

namespace zolk::service {

namespace {

namespace asio = boost::asio;

// The live read folds the engine's buffered events into the store under the sync lock: blocking work for the
// service's blocking pool, never for an io thread.
asio::awaitable<Result<Json>> live_record(Service& service, std::string chat_id)
{
    co_return co_await async::run_blocking([&service, &chat_id] { return read_chat_live(service, chat_id); });
}

}  // namespace

asio::awaitable<Result<Json>> chat_approval_route(ChatRouteRequest const& request)
{
    auto const& body = request.request.body;
    ZOLK_CO_TRY(require_contract_fields(body, {"request_id", "decision"}));
    // An approval lets the engine do what it asked the person about: an agent never answers it.
    if (!request.request.from_person())
        co_return std::unexpected(consent_required("Solo la persona responde una aprobación."));
    auto thread = json_string_member(request.chat, "thread_id");
    if (!thread)
        co_return std::unexpected(thread_denied());
    ZOLK_CO_TRY_ASSIGN(std::string_view const request_id, require_str_field(body, "request_id"));
    ZOLK_CO_TRY_ASSIGN(std::string_view const decision, require_str_field(body, "decision"));
    co_return co_await harness::answer_approval(*request.request.service.harness(), std::move(*thread),
                                                std::string(request_id), std::string(decision));
}

asio::awaitable<Result<Json>> chat_reconcile_route(ChatRouteRequest const& request)
{
    Service& service = request.request.service;
    ZOLK_CO_TRY(require_contract_fields(request.request.body, {}));
    auto reconciled = co_await reconcile_chat_turns(service.store(), service.harness(), request.chat);
    ZOLK_CO_TRY(reconciled);
    co_return co_await live_record(service, std::string(request.chat_id));
}

asio::awaitable<Result<Json>> chat_interrupt_route(ChatRouteRequest const& request)
{
    Service& service = request.request.service;
    ZOLK_CO_TRY(require_contract_fields(request.request.body, {}));
    auto stopped = co_await interrupt_chat_turn(service, request.chat);
    ZOLK_CO_TRY(stopped);
    co_return co_await live_record(service, std::string(request.chat_id));
}

asio::awaitable<Result<Json>> chat_artifacts_route(RouteRequest const& request)
{
    // Only the person's request takes this path; anyone else's is no action of a chat.
    if (!request.from_person())
        co_return std::unexpected(not_found("Acción desconocida."));
    ZOLK_CO_TRY(require_contract_fields(request.body, {"turn_id"}));
    ZOLK_CO_TRY(require_str_field(request.body, "turn_id"));
    // FIXME: the turn's results are delivered here once the artifact delivery exists.
    co_return std::unexpected(route_not_available());
}

}  // namespace zolk::service
