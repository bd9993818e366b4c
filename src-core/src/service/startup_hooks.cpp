#include "service/startup_hooks.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "browser_tools_mcp/browser_tool_scopes.hpp"
#include "foundation/core_error.hpp"
#include "harness/threads/attached_tools.hpp"
#include "harness/harness.hpp"
#include "history_store/thread_bindings.hpp"
#include "routines/routines_runtime.hpp"
#include "service/engine/engine_readiness.hpp"
#include "service/sync/engine_sync_state.hpp"
#include "service/engine/engine_tasks.hpp"
#include "service/service.hpp"
#include "service/service_errors.hpp"
#include "subagent_callbacks_service/callback_loop.hpp"
#include "subagent_callbacks_service/callback_service.hpp"
#include "update/update_gate.hpp"
#include "update/update_status.hpp"

namespace zolk::service {

namespace asio = boost::asio;

namespace {

// The core's executors are those of the runtime's one io_context.
bool running_in_runtime(asio::any_io_executor const& executor)
{
    auto const* io = executor.target<asio::io_context::executor_type>();
    return io && io->running_in_this_thread();
}

}  // namespace

void set_installed_version(Service& service, std::string_view version)
{
    service.set_installed_version(std::string(version));
}

std::string installed_version(Service& service)
{
    return service.installed_version();
}

Json update_status_view(Service& service)
{
    return update::update_status_json(installed_version(service), service.update_gate(), &service.shutdown());
}

void set_updater_host(Service& service, std::shared_ptr<update::UpdaterHost> host, std::string_view version)
{
    // The earlier host is released here, outside the slot's lock.
    service.set_updater_host(std::move(host));
    set_installed_version(service, version);
}

void attach_browser_tools_service(std::shared_ptr<Service> const& service, ServiceHookState& hooks,
                                  std::shared_ptr<browser_tools_mcp::BrowserToolsEndpoint> tools)
{
    harness::set_attached_browser_tools(*service->harness(), tools);
    std::weak_ptr<Service> weak = service;
    auto chat_of_thread = [weak](std::string_view thread_id) -> std::optional<std::string> {
        auto const held = weak.lock();
        if (!held)
            return std::nullopt;
        auto found = history_store::find_current_chat_by_thread(held->store(), thread_id);
        return found ? std::move(*found) : std::nullopt;
    };
    tools->turn_tools.notices.exchange(
        browser_host_event_hook(service->harness(), hooks.browser_event_lock, std::move(chat_of_thread)));
    service->set_browser_tools(std::move(tools));
}

void warm_up_engine(std::shared_ptr<Service> const& service)
{
    if (update::update_gate_applying(service->update_gate()))
        return;
    auto const& executor = service->harness()->executor();
    if (!executor || !running_in_runtime(executor))
        return;
    auto slot = service->readiness().engine_probe.lock();
    if (slot->has_value())
        return;
    slot->emplace(EngineProbe::spawn(executor, engine_warmup_probe(service->harness())));
}

Result<void> start_service_loops(std::shared_ptr<Service> const& service, std::filesystem::path const& node_program)
{
    auto runtime = service->routines_runtime();
    if (!runtime)
        return std::unexpected(schedule_unavailable());

    // FIXME: preparing the scheduler's native tool for `node_program`, linking the runtime to the harness and the
    // scheduler loop itself come with the scheduled tasks.
    (void)node_program;
    service->set_routines_runtime(std::move(runtime));

    auto const& harness = service->harness();
    auto const& executor = harness->executor();
    if (executor && service->engine_sync().mark_subagent_loop_started()) {
        asio::co_spawn(executor,
                       subagent_callbacks_service::run_subagent_callback_loop(service->callback_service(),
                                                                              harness->events().subscribe()),
                       asio::detached);
    }

    // FIXME: the live-answer, limit-wait, restart-resume and goals loops (each started once per canonical root in
    // the whole process, the goals loop with its wake channel) come with their subsystems.
    return {};
}

}  // namespace zolk::service
