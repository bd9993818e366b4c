#include "service/routes/chat_collection_routes.hpp"

#include <string_view>
#include <utility>

#include "app_store/chats.hpp"
#include "app_store/regent_links.hpp"
#include "app_store/sessions.hpp"
#include "async/blocking_work.hpp"
#include "memory_store/section_memory.hpp"
#include "regents/regent_routine_pause.hpp"
#include "service/memory_initialization.hpp"
#include "service/dispatch/request_fields.hpp"
#include "service/service.hpp"

namespace zolk::service {

namespace {

Result<Json> create_section(Service& service, Json const& body)
{
    ZOLK_TRY(require_contract_fields(body, {"action", "id", "name"}));
    Json section = body;
    section.erase("action");
    return attach_memory_initialization(service, app_store::create_session(service.store(), section));
}

Result<Json> rename_section(Service& service, Json const& body)
{
    ZOLK_TRY_ASSIGN(std::string_view const id, require_str_field(body, "id"));
    return app_store::rename_session(service.store(), id, body);
}

// The section goes first; the chat that led it then loses the routines it ran as the section's Regente.
Result<Json> delete_section(Service& service, Json const& body)
{
    ZOLK_TRY(require_contract_fields(body, {"action", "id"}));
    ZOLK_TRY_ASSIGN(std::string_view const id, require_str_field(body, "id"));
    ZOLK_TRY_ASSIGN(auto const leader, app_store::regent_chat_of_section(service.store(), id));
    ZOLK_TRY_ASSIGN(Json deleted, memory_store::delete_section_with_memory(service.store(), id));
    if (leader) {
        ZOLK_TRY(regents::handle_regent_action(service.store(), service.routines_runtime().get(), *leader));
    }
    return deleted;
}

Result<Json> run_section_action(Service& service, Json const& body)
{
    auto const action = json_text_member(body, "action");
    if (action == "create")
        return create_section(service, body);
    if (action == "rename")
        return rename_section(service, body);
    if (action == "delete")
        return delete_section(service, body);
    return std::unexpected(invalid_input(kGenericErrorMessage, 409));
}

}  // namespace

boost::asio::awaitable<Result<Json>> create_chat_route(RouteRequest const& request)
{
    if (!json_member(request.body, "opened_by").is_null() && !request.from_person())
        co_return std::unexpected(
            consent_required("Solo la persona abre un chat propio en una sección."));
    Service& service = request.service;
    co_return co_await async::run_blocking([&service, &request] {
        return attach_memory_initialization(service, app_store::create_chat(service.store(), request.body));
    });
}

boost::asio::awaitable<Result<Json>> sections_route(RouteRequest const& request)
{
    co_return co_await async::run_blocking([&request] { return run_section_action(request.service, request.body); });
}

}  // namespace zolk::service
