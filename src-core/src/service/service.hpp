// Service: the one object through which request handlers, chat tools, background loops and host hooks reach the
// program's state. It owns the stores, holds the long-lived components it shares (the harness, the import
// runtime, the phone-relay state, the update gate and the rest), and carries a little state of its own: locks,
// counters, caches and late-bound slots.
//
// Shared by reference counting: the desktop host and the local server hold it strongly, a request task holds it
// while it runs. Everything the service creates that must call back into it (the memory runtime, the artifact
// viewer's stop hook) holds it only weakly, so dropping the last outside reference destroys it.
//
// Locks: each plain lock guards one field and is held only to copy or replace it, except `sync_lock`, held for a
// whole engine event sync. The async locks (`operation_lock`, the readiness cache, the per-key send locks) may be
// held across awaited work; `operation_lock` comes before the readiness cache.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <boost/asio/any_io_executor.hpp>

#include "async/async_mutex.hpp"
#include "foundation/guarded.hpp"
#include "foundation/result.hpp"
#include "harness/harness.hpp"
#include "service/bootstrap_state.hpp"
#include "service/chat_timeline.hpp"
#include "service/engine_event_sync.hpp"
#include "service/engine_readiness.hpp"
#include "service/feature_hooks.hpp"
#include "service/forward.hpp"
#include "service/send_settings.hpp"
#include "service/send_side_tables.hpp"
#include "service/startup_hooks.hpp"
#include "subagent_callbacks_service/callback_service.hpp"

namespace zolk::app_store {
class AppStore;
}
namespace zolk::subagent_callbacks {
class SubagentCallbackStore;
}
namespace zolk::attachments {
struct ImageIndex;
struct AttachmentStore;
}
namespace zolk::artifact_preview {
struct ArtifactDeliveriesDb;
}
namespace zolk::browser {
struct BrowserState;
}
namespace zolk::skills {
struct SkillsLibrary;
}
namespace zolk::update {
struct ShutdownTracker;
struct UpdateGate;
class UpdaterHost;
}
namespace zolk::import {
struct ImportRuntime;
}
namespace zolk::remote_access {
struct RemoteAccess;
}
namespace zolk::dictation {
struct DictationBridge;
}
namespace zolk::notices {
struct NotificationSettings;
}
namespace zolk::routines {
struct RoutinesRuntime;
}

namespace zolk::service {

// The installed version until the desktop tells the real one.
inline constexpr std::string_view kDevelopmentVersion = "0.2.0-dev";

// The longest wait for the operation lock of work the program starts by itself.
inline constexpr std::chrono::milliseconds kServiceSignalWait{1'500};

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

// The parts built before the service object itself exists; moved into it whole.
struct ServiceParts;

class Service : public std::enable_shared_from_this<Service> {
public:
    ~Service();
    Service(Service const&) = delete;
    Service& operator=(Service const&) = delete;

    // --- Owned stores. ---
    std::filesystem::path const root;  // canonical
    std::shared_ptr<app_store::AppStore> const store;
    std::unique_ptr<subagent_callbacks::SubagentCallbackStore> const subagent_callbacks;
    std::unique_ptr<attachments::ImageIndex> const image_index;
    std::unique_ptr<attachments::AttachmentStore> const attachments;
    std::unique_ptr<artifact_preview::ArtifactDeliveriesDb> const artifact_deliveries;
    std::unique_ptr<browser::BrowserState> const browser;
    std::unique_ptr<IntegrationsService> const integrations;
    std::unique_ptr<skills::SkillsLibrary> const skills_library;
    std::unique_ptr<update::ShutdownTracker> const shutdown;

    // --- Shared components. ---
    std::shared_ptr<harness::Harness> const harness;
    std::shared_ptr<import::ImportRuntime> const import_runtime;
    std::shared_ptr<remote_access::RemoteAccess> const remote;
    std::shared_ptr<dictation::DictationBridge> const dictation;
    std::shared_ptr<Guarded<notices::NotificationSettings>> const notification_settings;
    std::shared_ptr<async::AsyncMutex> const operation_lock;  // also held by `update_gate`
    // Held by the callers of the path router only, one request at a time; nested dispatch never takes it.
    std::shared_ptr<async::AsyncMutex> const route_lock = std::make_shared<async::AsyncMutex>();
    std::shared_ptr<InflightKeys> const inflight_keys;        // also held by every InflightGuard
    std::shared_ptr<update::UpdateGate> const update_gate;

    // Per-key send locks; the map's lock is held only to look up or insert a key's lock.
    Guarded<std::map<std::string, std::shared_ptr<async::AsyncMutex>, std::less<>>> send_locks;

    // --- Late-bound slots: replaced whole under their lock, copied out before use. ---
    Guarded<std::shared_ptr<MemoryRuntime>> memory_runtime;
    Guarded<std::shared_ptr<routines::RoutinesRuntime>> routines_runtime;
    Guarded<std::shared_ptr<browser_tools_mcp::BrowserToolsEndpoint>> browser_tools;
    Guarded<std::shared_ptr<update::UpdaterHost>> updater_host;
    Guarded<std::string> installed_version;
    ServiceHookState hooks;  // what the start-up hooks keep beside these slots

    // --- Views. ---
    FeatureHooks const features;       // the decorators of timelines and the chat list, in their order
    TimelinePageCache timeline_pages;  // newest-turn pages of chats, kept briefly per (chat id, turns)
    BootstrapState bootstrap;          // chats settled while "uncertain", so each is settled once per run

    // --- Engine readiness (its probe, cache and last published summary). ---
    EngineReadinessCache readiness;
    boost::asio::any_io_executor blocking_executor;  // see ServiceOptions; may be empty

    // --- Engine event sync. ---
    std::atomic<std::uint64_t> sync_requested{0};
    std::atomic<std::uint64_t> sync_completed{0};
    std::mutex sync_lock;  // held for a whole engine event sync
    Guarded<SyncState> sync_state;  // the last finished sync's outcome; held only to compare or replace it
    // The unappliable events already written to the debug log, while they stay buffered; used under `sync_lock`.
    std::set<std::string> logged_sync_skips;
    std::atomic<bool> subagent_loop_started{false};

    // The application store's daily copy, started by the composition root's start_service; joined when the service
    // goes.
    std::jthread store_maintenance;

    // The service as the subagent callback loop reaches it: shares the service's ownership, so a weak reference
    // to it expires with the service.
    [[nodiscard]] std::shared_ptr<subagent_callbacks_service::CallbackService> callback_service();

    // --- Sending. ---
    SendSideTables send_side_tables;  // each send's origin and voice mark, kept for its turn
    SendWaits send_waits;             // set before the first send; tests shorten them

    // The lock of one send key, created on first use. A chat's id is its key: the fast send holds the chat's lock
    // from the recording of a message until its turn has started or failed, so the chat's sends go one at a time.
    [[nodiscard]] std::shared_ptr<async::AsyncMutex> send_lock(std::string_view key);

private:
    friend Result<std::shared_ptr<Service>> open_service(ServiceOptions options);
    explicit Service(ServiceParts parts);

    class Callbacks;
    std::unique_ptr<Callbacks> m_callbacks;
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
