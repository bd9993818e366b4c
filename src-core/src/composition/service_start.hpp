// The composition root: where the program's parts are put together. It builds the harness over the engine program,
// opens the service with every feature's hooks registered in their order (feature_hooks.hpp), and gives the parts
// outside the service their links to it: the artifact viewer's stop hook, the name of the hidden agent desktop and
// the program registry. The desktop calls start_service once; tests and tools that build a service over a harness
// of their own call open_service, so they see the same decorated answers.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "foundation/result.hpp"
#include "harness/harness.hpp"
#include "service/open_service.hpp"
#include "service/service.hpp"

namespace zolk::composition {

// What the desktop's setup hands over: the paths, and the Codex program as its runtime check found it.
struct ServiceStartOptions {
    std::filesystem::path root;
    std::filesystem::path app_db_path;
    std::filesystem::path engine_program;
    std::string engine_program_digest;  // the program's expected SHA-256, 64 lower-case hex digits
    boost::asio::any_io_executor executor;           // where the harness's connection tasks run
    boost::asio::any_io_executor blocking_executor;  // the runtime's pool for blocking work
    harness::HarnessSettings harness_settings{};
    service::ReadinessSettings readiness{};
};

// service::open_service with the features' hooks of feature_hooks() in place of any the options carry.
// Errors: those of service::open_service.
[[nodiscard]] Result<std::shared_ptr<service::Service>> open_service(service::ServiceOptions options);

// The desktop's one call: ZOLK_CLAUDE_HOME, the harness over the Codex program, the service (open_service), its
// links, the harness's engine quiet watch and the store's daily copy. Errors: the harness's
// (journal_recovery_required, io_error, workspace_denied) and those of open_service.
[[nodiscard]] Result<std::shared_ptr<service::Service>> start_service(ServiceStartOptions options);

// "ZolkAgente-" and the first 12 lower-case hex digits of the SHA-256 of the root's UTF-8 text (23 characters): the
// same on every start for the same canonical root, and different for another data folder on the same machine.
[[nodiscard]] std::string agent_desktop_name_for(std::filesystem::path const& root);

// Gives the artifact viewer its stop hook (holding the service weakly), names the hidden agent desktop and loads
// the program registry from `programs.json` in the core state folder. Reports nothing.
void attach_service_links(std::shared_ptr<service::Service> const& service);

}  // namespace zolk::composition
