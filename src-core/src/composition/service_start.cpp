#include "composition/service_start.hpp"

#include "app_store/store_copy_thread.hpp"
#include "artifact_preview/artifact_deliveries.hpp"
#include "claude_engine/claude_home.hpp"
#include "composition/feature_hooks.hpp"
#include "foundation/boot_trace.hpp"
#include "foundation/sha256.hpp"
#include "foundation/utf8.hpp"
#include "harness/connection/engine_quiet_watch.hpp"
#include "programs/program_registry.hpp"
#include "service/engine/engine_tasks.hpp"

namespace zolk::composition {

namespace {

constexpr std::size_t kAgentDesktopDigits = 12;

}  // namespace

std::string agent_desktop_name_for(std::filesystem::path const& root)
{
    return "ZolkAgente-" + sha256_hex(to_valid_utf8(root.native())).substr(0, kAgentDesktopDigits);
}

void attach_service_links(std::shared_ptr<service::Service> const& service)
{
    artifact_preview::set_viewer_stop_hook(service->artifact_deliveries(), service::viewer_stop_hook(service));
    programs::set_agent_desktop_name(agent_desktop_name_for(service->root()));
    programs::load_program_registry(service->root() / ".zolk-runtime" / "core" / "programs.json");
}

Result<std::shared_ptr<service::Service>> open_service(service::ServiceOptions options)
{
    options.features = feature_hooks();
    return service::open_service(std::move(options));
}

Result<std::shared_ptr<service::Service>> start_service(ServiceStartOptions options)
{
    claude_engine::set_claude_home_env(options.root);
    boot_trace_mark("cli_adopted");
    ZOLK_TRY_ASSIGN(auto harness, harness::Harness::create(harness::HarnessOptions{
                                      .data_root = options.root,
                                      .codex_runtime = {options.engine_program, options.engine_program_digest},
                                      .executor = options.executor,
                                      .settings = options.harness_settings}));
    boot_trace_mark("harness");
    ZOLK_TRY_ASSIGN(auto service,
                    composition::open_service(service::ServiceOptions{.root = options.root,
                                                                      .app_db_path = options.app_db_path,
                                                                      .harness = std::move(harness),
                                                                      .readiness = options.readiness,
                                                                      .blocking_executor = options.blocking_executor}));
    attach_service_links(service);
    // The harness's own watches run for the service's life; the harness never starts them by itself.
    harness::start_engine_quiet_watch(service->harness());
    service->adopt_store_maintenance(app_store::start_store_copy_thread(options.app_db_path));
    return service;
}

}  // namespace zolk::composition
