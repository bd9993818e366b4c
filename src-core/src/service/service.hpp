// Service: the one object through which request handlers, chat tools, background loops and host hooks reach the
// program's state. It owns the stores, holds the long-lived components it shares (the harness, the import
// runtime, the phone-relay state, the update gate and the rest), and carries a little state of its own: locks,
// counters, caches and late-bound slots.
//
// Shared by reference counting: the desktop host and the local server hold it strongly, a request task holds it
// while it runs. Everything the service creates that must call back into it (the memory runtime, the artifact
// viewer's stop hook) holds it only weakly, so dropping the last outside reference destroys it.
//
// A composition of parts, each reached through its accessor: the stores and shared components, the late-bound
// slots (replaced whole under their lock, copied out before use), the engine event sync's state, what sending keeps,
// the views' caches and the engine readiness. It holds no state of its own beyond them.
//
// Locks: each plain lock guards one value and is held only to copy or replace it, except the engine event sync's,
// held for a whole sync; their ranks are in foundation/lock_order.hpp. The async locks (`operation_lock`, the
// readiness cache, the per-key send locks) may be held across awaited work; `operation_lock` comes before the
// readiness cache.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "foundation/ranked_mutex.hpp"
#include "foundation/result.hpp"
#include "service/forward.hpp"

namespace boost::asio {
class any_io_executor;
}
namespace zolk {
template <class T>
class Guarded;
}
namespace zolk::async {
class AsyncMutex;
}
namespace zolk::harness {
class Harness;
}
namespace zolk::app_store {
class AppStore;
}
namespace zolk::subagent_callbacks {
class SubagentCallbackStore;
}
namespace zolk::subagent_callbacks_service {
class CallbackService;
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
namespace zolk::browser_tools_mcp {
class BrowserToolsEndpoint;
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

// The parts built before the service object itself exists; moved into it whole.
struct ServiceParts;

class Service : public std::enable_shared_from_this<Service> {
public:
    ~Service();
    Service(Service const&) = delete;
    Service& operator=(Service const&) = delete;

    // --- Owned stores. ---
    [[nodiscard]] std::filesystem::path const& root() const { return m_root; }  // canonical
    [[nodiscard]] app_store::AppStore& store() const { return *m_store; }
    [[nodiscard]] subagent_callbacks::SubagentCallbackStore& subagent_callbacks() const { return *m_subagent_callbacks; }
    [[nodiscard]] attachments::ImageIndex& image_index() const { return *m_image_index; }
    [[nodiscard]] attachments::AttachmentStore& attachments() const { return *m_attachments; }
    [[nodiscard]] artifact_preview::ArtifactDeliveriesDb& artifact_deliveries() const { return *m_artifact_deliveries; }
    [[nodiscard]] browser::BrowserState& browser() const { return *m_browser; }
    [[nodiscard]] IntegrationsService& integrations() const { return *m_integrations; }
    [[nodiscard]] skills::SkillsLibrary& skills_library() const { return *m_skills_library; }
    [[nodiscard]] update::ShutdownTracker& shutdown() const { return *m_shutdown; }

    // --- Shared components. ---
    [[nodiscard]] std::shared_ptr<harness::Harness> const& harness() const { return m_harness; }
    [[nodiscard]] import::ImportRuntime& import_runtime() const { return *m_import_runtime; }
    [[nodiscard]] remote_access::RemoteAccess& remote() const { return *m_remote; }
    [[nodiscard]] dictation::DictationBridge& dictation() const { return *m_dictation; }
    [[nodiscard]] Guarded<notices::NotificationSettings>& notification_settings() const;
    // Also held by the update gate.
    [[nodiscard]] std::shared_ptr<async::AsyncMutex> const& operation_lock() const { return m_operation_lock; }
    // Held by the callers of the path router only, one request at a time; nested dispatch never takes it.
    [[nodiscard]] std::shared_ptr<async::AsyncMutex> const& route_lock() const { return m_route_lock; }
    // Also held by every InflightGuard.
    [[nodiscard]] std::shared_ptr<InflightKeys> const& inflight_keys() const { return m_inflight_keys; }
    [[nodiscard]] update::UpdateGate& update_gate() const { return *m_update_gate; }

    // --- Late-bound slots: replaced whole under their lock, copied out before use. A replaced value is released
    // after the lock. ---
    [[nodiscard]] std::shared_ptr<MemoryRuntime> memory_runtime() { return m_memory_runtime.copy(); }
    void set_memory_runtime(std::shared_ptr<MemoryRuntime> runtime) { m_memory_runtime.exchange(std::move(runtime)); }
    [[nodiscard]] std::shared_ptr<routines::RoutinesRuntime> routines_runtime() { return m_routines_runtime.copy(); }
    void set_routines_runtime(std::shared_ptr<routines::RoutinesRuntime> runtime)
    {
        m_routines_runtime.exchange(std::move(runtime));
    }
    [[nodiscard]] std::shared_ptr<browser_tools_mcp::BrowserToolsEndpoint> browser_tools()
    {
        return m_browser_tools.copy();
    }
    void set_browser_tools(std::shared_ptr<browser_tools_mcp::BrowserToolsEndpoint> tools)
    {
        m_browser_tools.exchange(std::move(tools));
    }
    [[nodiscard]] std::shared_ptr<update::UpdaterHost> updater_host() { return m_updater_host.copy(); }
    void set_updater_host(std::shared_ptr<update::UpdaterHost> host) { m_updater_host.exchange(std::move(host)); }
    // "0.2.0-dev" until the desktop sets it.
    [[nodiscard]] std::string installed_version() { return m_installed_version.copy(); }
    void set_installed_version(std::string version) { m_installed_version.exchange(std::move(version)); }
    // What the start-up hooks keep beside these slots.
    [[nodiscard]] ServiceHookState& hooks() const { return *m_hooks; }

    // --- Views. ---
    // The decorators of timelines and the chat list, in their order.
    [[nodiscard]] FeatureHooks const& features() const { return *m_features; }
    // Newest-turn pages of chats, kept briefly per (chat id, turns).
    [[nodiscard]] TimelinePageCache& timeline_pages() const { return *m_timeline_pages; }
    // Chats settled while "uncertain", so each is settled once per run.
    [[nodiscard]] BootstrapState& bootstrap() const { return *m_bootstrap; }

    // --- Engine readiness (its probe, cache and last published summary). ---
    [[nodiscard]] EngineReadinessCache& readiness() const { return *m_readiness; }
    // The pool that keeps blocking store work off the io threads (see ServiceOptions); may be empty.
    [[nodiscard]] boost::asio::any_io_executor const& blocking_executor() const { return *m_blocking_executor; }

    // --- Engine event sync: its lock, counters, last outcome and the subagent loop's start mark. ---
    [[nodiscard]] EngineSyncState& engine_sync() const { return *m_engine_sync; }

    // --- Sending: the per-key send locks, the send side tables and the send path's waits. ---
    [[nodiscard]] SendState& sending() const { return *m_sending; }

    // The application store's daily copy, started by the composition root's start_service; joined when the service
    // goes. Given once.
    void adopt_store_maintenance(std::jthread maintenance) { m_store_maintenance = std::move(maintenance); }
    [[nodiscard]] bool store_maintenance_running() const { return m_store_maintenance.joinable(); }

    // The service as the subagent callback loop reaches it: shares the service's ownership, so a weak reference
    // to it expires with the service.
    [[nodiscard]] std::shared_ptr<subagent_callbacks_service::CallbackService> callback_service();

private:
    friend Result<std::shared_ptr<Service>> open_service(ServiceOptions options);
    explicit Service(ServiceParts parts);

    // Declared in the order of destruction's reverse: the maintenance thread is joined before the stores go.
    std::filesystem::path const m_root;
    std::shared_ptr<app_store::AppStore> const m_store;
    std::unique_ptr<subagent_callbacks::SubagentCallbackStore> const m_subagent_callbacks;
    std::unique_ptr<attachments::ImageIndex> const m_image_index;
    std::unique_ptr<attachments::AttachmentStore> const m_attachments;
    std::unique_ptr<artifact_preview::ArtifactDeliveriesDb> const m_artifact_deliveries;
    std::unique_ptr<browser::BrowserState> const m_browser;
    std::unique_ptr<IntegrationsService> const m_integrations;
    std::unique_ptr<skills::SkillsLibrary> const m_skills_library;
    std::unique_ptr<update::ShutdownTracker> const m_shutdown;

    std::shared_ptr<harness::Harness> const m_harness;
    std::shared_ptr<import::ImportRuntime> const m_import_runtime;
    std::shared_ptr<remote_access::RemoteAccess> const m_remote;
    std::shared_ptr<dictation::DictationBridge> const m_dictation;
    std::shared_ptr<Guarded<notices::NotificationSettings>> const m_notification_settings;
    std::shared_ptr<async::AsyncMutex> const m_operation_lock;
    std::shared_ptr<async::AsyncMutex> const m_route_lock;
    std::shared_ptr<InflightKeys> const m_inflight_keys;
    std::shared_ptr<update::UpdateGate> const m_update_gate;

    RankedGuarded<std::shared_ptr<MemoryRuntime>> m_memory_runtime{LockRank::service_slot};
    RankedGuarded<std::shared_ptr<routines::RoutinesRuntime>> m_routines_runtime{LockRank::service_slot};
    RankedGuarded<std::shared_ptr<browser_tools_mcp::BrowserToolsEndpoint>> m_browser_tools{LockRank::service_slot};
    RankedGuarded<std::shared_ptr<update::UpdaterHost>> m_updater_host{LockRank::service_slot};
    RankedGuarded<std::string> m_installed_version{LockRank::service_slot, kDevelopmentVersion};
    std::unique_ptr<ServiceHookState> const m_hooks;

    std::unique_ptr<FeatureHooks const> const m_features;
    std::unique_ptr<TimelinePageCache> const m_timeline_pages;
    std::unique_ptr<BootstrapState> const m_bootstrap;

    std::unique_ptr<EngineReadinessCache> const m_readiness;
    std::unique_ptr<boost::asio::any_io_executor const> const m_blocking_executor;

    std::unique_ptr<EngineSyncState> const m_engine_sync;

    std::jthread m_store_maintenance;

    std::unique_ptr<SendState> const m_sending;

    class Callbacks;
    std::unique_ptr<Callbacks> m_callbacks;
};

}  // namespace zolk::service
