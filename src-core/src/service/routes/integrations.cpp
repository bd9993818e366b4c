// The person's outside accounts (integrations) and the MCP servers the engines may use.
#include "async/blocking_work.hpp"
#include "mcp_servers/mcp_server_list.hpp"
#include "service/routes/route_areas.hpp"
#include "service/routes/row_builders.hpp"
#include "service/service.hpp"

namespace zolk::service {

namespace {

// The person's MCP servers and the program's own: a file read, so it runs on the blocking pool.
boost::asio::awaitable<Result<Json>> mcp_read(ReadRequest const& request)
{
    Service& service = request.service;
    Json servers = co_await async::run_blocking([&] { return mcp_servers::list_mcp_servers(service.root()); });
    co_return servers;
}

}  // namespace

AreaRoutes integration_area()
{
    using namespace rows;
    // FIXME: the integrations catalogue and its operations answer not_available until the integrations serve them.
    // The integration forms compare "api", "v2" and "integrations" after a first piece of any text.
    return AreaRoutes{
        .name = "integrations",
        .reads = {{"/api/v2/integrations", nullptr},  // the integrations catalogue
                  {"/api/v2/mcp", mcp_read}},
        .routes = {{"/api/v2/mcp", first("Solo la persona puede cambiar los servidores MCP.")},
                   {"/api/v2/integrations/refresh", any()},
                   {"{}/api/v2/integrations/{integration_id}/credentials",
                    after_fields("Solo la persona da los accesos de sus cuentas externas.",
                                 {"mode", "fields", "form_id"})},
                   {"{}/api/v2/integrations/{integration_id}/connect",
                    after_fields("Solo la persona conecta sus cuentas externas.", {})},
                   {"{}/api/v2/integrations/{integration_id}/accounts/{account_id}/rename", any()},
                   {"{}/api/v2/integrations/{integration_id}/accounts/{account_id}/complete", any()},
                   {"{}/api/v2/integrations/{integration_id}/accounts/{account_id}/revoke",
                    after_fields("Solo la persona revoca una cuenta externa.", {"origin"})},
                   {"{}/api/v2/integrations/{integration_id}/accounts/{account_id}/cancel", any()}},
    };
}

}  // namespace zolk::service
