#include "service/service_links.hpp"

#include "app_store/store_copy_thread.hpp"
#include "artifact_preview/artifact_deliveries.hpp"
#include "claude_engine/claude_home.hpp"
#include "foundation/boot_trace.hpp"
#include "foundation/utf8.hpp"
#include "foundation/sha256.hpp"
#include "programs/program_registry.hpp"
#include "service/service.hpp"

namespace zolk::service {

namespace {

constexpr std::size_t kAgentDesktopDigits = 12;

// What the artifact viewer runs when the person stops a chat from a viewer page.
artifact_preview::ViewerStopHook viewer_stop_hook(std::weak_ptr<Service> weak)
{
    return [weak = std::move(weak)](std::string const& chat_id) {
        auto service = weak.lock();
        if (!service)
            return;
        // FIXME: stopping the chat's turn from the viewer comes with the service-side engine tasks.
        (void)chat_id;
    };
}

}  // namespace

std::string agent_desktop_name_for(std::filesystem::path const& root)
{
    return "ZolkAgente-" + sha256_hex(to_valid_utf8(root.native())).substr(0, kAgentDesktopDigits);
}

void attach_service_links(std::shared_ptr<Service> const& service)
{
    artifact_preview::set_viewer_stop_hook(*service->artifact_deliveries, viewer_stop_hook(service));
    programs::set_agent_desktop_name(agent_desktop_name_for(service->root));
    programs::load_program_registry(service->root / ".zolk-runtime" / "core" / "programs.json");
}

Result<std::shared_ptr<Service>> start_service(ServiceStartOptions options)
{
    claude_engine::set_claude_home_env(options.root);
    boot_trace_mark("cli_adopted");
    ZOLK_TRY_ASSIGN(auto harness, harness::Harness::create(harness::HarnessOptions{
                                      .data_root = options.root,
                                      .codex_runtime = {options.engine_program, options.engine_program_digest},
                                      .executor = options.executor,
                                      .settings = options.harness_settings}));
    boot_trace_mark("harness");
    ZOLK_TRY_ASSIGN(auto service, open_service(ServiceOptions{.root = options.root,
                                                              .app_db_path = options.app_db_path,
                                                              .harness = std::move(harness),
                                                              .readiness = options.readiness}));
    attach_service_links(service);
    service->store_maintenance = app_store::start_store_copy_thread(options.app_db_path);
    return service;
}

}  // namespace zolk::service
