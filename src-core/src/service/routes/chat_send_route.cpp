#include "service/routes/chat_send_route.hpp"

#include <optional>
#include <string>
#include <variant>

#include "app_store/chats.hpp"
#include "async/blocking_work.hpp"
#include "goals/goal_send.hpp"
#include "harness/harness.hpp"
#include "limit_waits/limit_wait_cancel.hpp"
#include "service/send/chat_send.hpp"
#include "service/send/fast_send.hpp"
#include "service/send/inflight_keys.hpp"
#include "service/service.hpp"
#include "update/restart_cuts.hpp"

namespace zolk::service {

boost::asio::awaitable<Result<Json>> route_chat_send(ChatRouteRequest const& request)
{
    Service& service = request.request.service;
    Json const& body = request.request.body;
    Json const& chat = request.chat;
    std::string const chat_id(request.chat_id);
    InflightGuard const inflight = claim_inflight_key(service.inflight_keys(), chat_id);

    Json const& text = json_member(body, "text");
    Json const& opened_by = json_member(chat, "opened_by");
    if (request.request.from_person() && opened_by.is_string() && opened_by.get_ref<std::string const&>() == "person" &&
        text.is_string()) {
        auto renamed = co_await async::run_blocking([&] {
            return app_store::rename_chat_if_unchanged(service.store(), chat_id, text.get_ref<std::string const&>());
        });
        ZOLK_CO_TRY(renamed);
    }

    Json const& operation = json_member(body, "operation_id");
    auto const operation_id = operation.is_string()
                                  ? std::optional<std::string_view>(operation.get_ref<std::string const&>())
                                  : std::nullopt;
    auto const& core_dir = service.harness()->core_dir();
    if (!operation_id || !limit_waits::is_limit_wait_resumption(core_dir, *operation_id))
        (void)limit_waits::cancel_limit_wait(core_dir, chat_id);
    update::clear_chat_restart_cut(core_dir, chat_id, operation_id);
    ZOLK_CO_TRY(goals::note_goal_on_send(core_dir, chat_id, operation_id, request.request.caller));

    auto outcome =
        co_await send_chat_message(service, chat_id, body, chat, request.request.caller, AcceptEarly::No);
    ZOLK_CO_TRY(outcome);
    if (auto* answer = std::get_if<Json>(&*outcome))
        co_return std::move(*answer);
    auto const& prepared = std::get<PreparedSend>(*outcome);
    co_return co_await start_prepared_send(service, chat_id, prepared.text, prepared.operation_id, chat, prepared.build,
                                           IncludeChat::Yes);
}

}  // namespace zolk::service
