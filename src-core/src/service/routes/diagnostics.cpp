// What the interface reports about itself: its friction (slow or failed steps, and whole reports with the window's
// picture), its own log lines and the opening of the logs folder; and the diagnostics settings.
#include <exception>

#include <boost/asio/awaitable.hpp>

#include "async/blocking_work.hpp"
#include "debug_log/open_logs_folder.hpp"
#include "debug_log/ui_log.hpp"
#include "friction/friction_errors.hpp"
#include "friction/friction_report.hpp"
#include "friction/ui_friction.hpp"
#include "service/routes/route_areas.hpp"
#include "service/routes/row_builders.hpp"
#include "service/service.hpp"

namespace zolk::service {

namespace {

using Answer = boost::asio::awaitable<Result<Json>>;

Answer record_friction(EntryRequest const& request)
{
    co_return friction::record_ui_friction(request.body);
}

// The friction report on the blocking pool: it waits for the window's picture and writes files. A worker
// that ends without a result answers friction_unavailable (409).
Answer report_friction(EntryRequest const& request)
{
    auto host = request.server.window_host;
    auto work = [&body = request.body, host]() -> Result<Json> {
        try {
            return friction::capture_and_report(body, host);
        } catch (std::exception const&) {
            return std::unexpected(friction::friction_unavailable());
        }
    };
    try {
        co_return co_await async::run_blocking(std::move(work));
    } catch (std::exception const&) {
        co_return std::unexpected(friction::friction_unavailable());
    }
}

Answer write_interface_log(EntryRequest const& request)
{
    co_return debug_log::write_ui_log(request.service.root(), request.body);
}

// Takes only the empty object. Errors: invalid_input (409, the generic sentence), and the opening's.
Answer open_logs_folder(EntryRequest const& request)
{
    Json const& body = request.body;
    if (!body.is_object() || !body.empty())
        co_return std::unexpected(invalid_input(kGenericErrorMessage, 409));
    Service& service = request.service;
    co_return co_await async::run_blocking([&service] { return debug_log::open_logs_folder(service.root()); });
}

}  // namespace

AreaRoutes diagnostic_area()
{
    using namespace rows;
    // FIXME: the diagnostics settings view answers not_available until it exists.
    return AreaRoutes{
        .name = "diagnostics",
        .reads = {{"/api/v2/diagnostics", nullptr}},
        .entries = {{"/api/v2/friction", record_friction},
                    {"/api/v2/friction/report", report_friction},
                    {"/api/v2/debug-log", write_interface_log},
                    {"/api/v2/debug-log/open", open_logs_folder}},
        .routes = {{"/api/v2/diagnostics", first("Solo la persona cambia estos ajustes.")},
                   {"/api/v2/ui-usage", first("Solo la interfaz cuenta su uso.")}},
    };
}

}  // namespace zolk::service
