#include "service/routes/chat_rename_move_routes.hpp"

#include <optional>
#include <string>
#include <string_view>

#include "app_store/chats.hpp"
#include "app_store/regent_links.hpp"
#include "async/blocking_work.hpp"
#include "memory_store/section_memory.hpp"
#include "regents/regent_routine_pause.hpp"
#include "service/dispatch/request_fields.hpp"
#include "service/service.hpp"

namespace zolk::service {

namespace {

Result<Json> move_chat(Service& service, std::string_view chat_id, Json const& body)
{
    ZOLK_TRY(require_contract_fields(body, {"session_id"}));
    auto const& target = json_member(body, "session_id");
    std::optional<std::string_view> section;
    if (target.is_string())
        section = target.get_ref<std::string const&>();
    else if (!target.is_null())
        return std::unexpected(invalid_input(kGenericErrorMessage, 409));

    ZOLK_TRY_ASSIGN(auto const led_before, app_store::regent_section_of_chat(service.store(), chat_id));
    ZOLK_TRY_ASSIGN(Json moved, memory_store::move_chat_to_section(service.store(), chat_id, section));
    // Moving within its own section keeps the lead; anywhere else it ends, and the section's rhythm with it.
    if (led_before) {
        ZOLK_TRY_ASSIGN(auto const led_now, app_store::regent_section_of_chat(service.store(), chat_id));
        if (!led_now) {
            ZOLK_TRY(regents::handle_regent_action(service.store(), service.routines_runtime().get(), chat_id));
        }
    }
    return moved;
}

}  // namespace

boost::asio::awaitable<Result<Json>> chat_name_route(ChatRouteRequest const& request)
{
    if (!request.request.from_person())
        co_return std::unexpected(consent_required("Solo la persona cambia el nombre de un chat."));
    co_return co_await async::run_blocking([&request] {
        return app_store::rename_chat_by_person(request.request.service.store(), request.chat_id, request.request.body);
    });
}

boost::asio::awaitable<Result<Json>> chat_session_route(ChatRouteRequest const& request)
{
    co_return co_await async::run_blocking(
        [&request] { return move_chat(request.request.service, request.chat_id, request.request.body); });
}

}  // namespace zolk::service
