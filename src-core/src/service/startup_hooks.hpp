// The hooks through which the desktop's setup hands the service what only the desktop has (the installed version,
// its updater host, the browser tools), the local server's engine warm-up, and the start of the service's
// long-running background loops. Every hook may run on any thread; each slot it writes is replaced whole under its
// own lock.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "async/async_mutex.hpp"
#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "service/forward.hpp"

namespace zolk::browser_tools_mcp {
class BrowserToolsEndpoint;
}
namespace zolk::update {
class UpdaterHost;
}

namespace zolk::service {

// What the start-up hooks keep beside the service's own slots; the service owns one.
struct ServiceHookState {
    // Held while one browser host event is checked and recorded, so they are recorded one at a time in arrival
    // order. Shared with the hook the browser tools hold.
    std::shared_ptr<async::AsyncMutex> browser_event_lock = std::make_shared<async::AsyncMutex>();
};

// Replaces the installed version with the desktop's version text.
void set_installed_version(Service& service, std::string_view version);

// A copy of the installed version: "0.2.0-dev" until the desktop sets it.
[[nodiscard]] std::string installed_version(Service& service);

// The update status view (update_status_json) of the installed version, the service's update gate and its
// shutdown tracker. Cannot fail.
[[nodiscard]] Json update_status_view(Service& service);

// Replaces the updater host (releasing the earlier one), then the installed version.
void set_updater_host(Service& service, std::shared_ptr<update::UpdaterHost> host, std::string_view version);

// Attaches the browser tools to the harness (weakly), gives them the hook through which their turns' browser host
// events are recorded (holding the harness weakly), and puts them into the service's browser tools slot.
void attach_browser_tools_service(std::shared_ptr<Service> const& service, ServiceHookState& hooks,
                                  std::shared_ptr<browser_tools_mcp::BrowserToolsEndpoint> tools);

// Starts the start-up probe of the engine into the readiness probe slot, so the first readiness read waits for its
// answer instead of starting a probe of its own. Does nothing while an update is being applied, when the calling
// thread is not one of the runtime's, or when the slot already holds a probe.
void warm_up_engine(std::shared_ptr<Service> const& service);

// Starts the service's background loops, each at most once: the subagent callback loop once per service.
// `node_program` is the Node.js program of the desktop's verified browser runtime. Calling it again starts no
// loop a second time and succeeds.
// Errors: schedule_unavailable (409; the routines runtime is missing, nothing is started).
[[nodiscard]] Result<void> start_service_loops(std::shared_ptr<Service> const& service,
                                               std::filesystem::path const& node_program);

}  // namespace zolk::service
