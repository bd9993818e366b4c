// What opening the service takes: the data root, the application database, the harness already built, and the
// parts the composition root chooses (the readiness settings, the blocking pool, the features' hooks).
#pragma once

#include <filesystem>
#include <memory>

#include <boost/asio/any_io_executor.hpp>

#include "foundation/result.hpp"
#include "service/engine/engine_readiness.hpp"
#include "service/feature_hooks.hpp"
#include "service/forward.hpp"

namespace zolk::harness {
class Harness;
}

namespace zolk::service {

// The construction proper: the data root and the application database path, and the harness already built.
struct ServiceOptions {
    std::filesystem::path root;         // the folder that holds .zolk-runtime
    std::filesystem::path app_db_path;  // app.sqlite3 in the core state folder
    std::shared_ptr<harness::Harness> harness;
    ReadinessSettings readiness{};
    // The pool that keeps blocking store work (the engine event sync) off the io threads; when none is given that
    // work runs on the thread that awaits it.
    boost::asio::any_io_executor blocking_executor{};
    // The features' decorators and the location lines, as the composition root registers them.
    FeatureHooks features{};
};

// Builds the service in its fixed order, stopping at the first failure, which is answered unchanged: the core
// state folder and its companions, the database path checks, the operation lock and update gate, the application
// store (event counter raised past the applied events, operations cut by the last run settled, chats bound to the
// engine in use, model settings moved under it), the profile identity, then each per-feature store, the shutdown
// tracker, and finally the browser's principal chat, the routines runtime and the memory. The features' hooks are
// those of `options`: the composition root's open_service (composition/service_start.hpp) registers them.
// Errors: io_error, workspace_denied (folders, database paths, root), profile_missing (409), integration_unavailable
// (503), storage_error, storage_busy and every other store's own error.
[[nodiscard]] Result<std::shared_ptr<Service>> open_service(ServiceOptions options);

}  // namespace zolk::service
