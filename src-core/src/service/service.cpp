#include "service/service.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <system_error>


#include "app_store/app_store.hpp"
#include "app_store/applied_engine_events.hpp"
#include "app_store/profile.hpp"
#include "artifact_preview/artifact_deliveries.hpp"
#include "async/blocking_work.hpp"
#include "attachments/attachment_stores.hpp"
#include "browser/browser_state.hpp"
#include "chat_instructions/chat_instructions.hpp"
#include "chat_models/model_settings.hpp"
#include "debug_log/debug_log.hpp"
#include "foundation/guarded.hpp"
#include "dictation/dictation_bridge.hpp"
#include "foundation/boot_trace.hpp"
#include "foundation/interface_language.hpp"
#include "harness/turns/cut_operations.hpp"
#include "harness/connection/engine_queries.hpp"
#include "harness/journal/event_log.hpp"
#include "harness/harness.hpp"
#include "harness/journal/journal_persistence.hpp"
#include "history_store/thread_bindings.hpp"
#include "import/import_runtime.hpp"
#include "memory_store/memory_store.hpp"
#include "notices/notification_settings.hpp"
#include "path_guard/create_dirs.hpp"
#include "path_guard/path_in_root.hpp"
#include "remote_access/remote_access.hpp"
#include "routines/routines_runtime.hpp"
#include "service/views/bootstrap_state.hpp"
#include "service/views/chat_timeline.hpp"
#include "service/engine/engine_readiness.hpp"
#include "service/sync/engine_sync_state.hpp"
#include "service/feature_hooks.hpp"
#include "service/engine/engine_tasks.hpp"
#include "service/send/inflight_keys.hpp"
#include "service/integrations_service.hpp"
#include "service/memory_runtime.hpp"
#include "service/open_service.hpp"
#include "service/send/send_state.hpp"
#include "service/service_errors.hpp"
#include "service/startup_hooks.hpp"
#include "skills/skills_library.hpp"
#include "subagent_callbacks/subagent_callback_store.hpp"
#include "subagent_callbacks_service/callback_service.hpp"
#include "update/shutdown_tracker.hpp"
#include "update/update_gate.hpp"

namespace zolk::service {

struct ServiceParts {
    std::filesystem::path root;
    std::shared_ptr<app_store::AppStore> store;
    std::unique_ptr<subagent_callbacks::SubagentCallbackStore> subagent_callbacks;
    std::unique_ptr<attachments::ImageIndex> image_index;
    std::unique_ptr<attachments::AttachmentStore> attachments;
    std::unique_ptr<artifact_preview::ArtifactDeliveriesDb> artifact_deliveries;
    std::unique_ptr<browser::BrowserState> browser;
    std::unique_ptr<IntegrationsService> integrations;
    std::unique_ptr<skills::SkillsLibrary> skills_library;
    std::unique_ptr<update::ShutdownTracker> shutdown;
    std::shared_ptr<harness::Harness> harness;
    std::shared_ptr<import::ImportRuntime> import_runtime;
    std::shared_ptr<remote_access::RemoteAccess> remote;
    std::shared_ptr<dictation::DictationBridge> dictation;
    std::shared_ptr<Guarded<notices::NotificationSettings>> notification_settings;
    std::shared_ptr<async::AsyncMutex> operation_lock;
    std::shared_ptr<InflightKeys> inflight_keys;
    std::shared_ptr<update::UpdateGate> update_gate;
    ReadinessSettings readiness;
    boost::asio::any_io_executor blocking_executor;
    FeatureHooks features;
};

// The service as the subagent callback loop sees it. Owned by the service; handed out only through an aliasing
// pointer that shares the service's ownership.
class Service::Callbacks final : public subagent_callbacks_service::CallbackService {
public:
    explicit Callbacks(Service& service) : m_service(service) {}

    app_store::AppStore& app_store() override { return m_service.store(); }
    subagent_callbacks::SubagentCallbackStore& callback_store() override { return m_service.subagent_callbacks(); }
    std::shared_ptr<harness::Harness> harness() override { return m_service.harness(); }
    update::UpdateGate& update_gate() override { return m_service.update_gate(); }

    boost::asio::awaitable<std::optional<async::AsyncMutex::Guard>> wait_service_signal() override
    {
        co_return co_await wait_operation_lock(m_service);
    }

    boost::asio::awaitable<Result<void>> sync_engine_events() override
    {
        co_return co_await async::run_blocking([this] { return service::sync_engine_events(m_service); });
    }

    // FIXME: the signed-in account's key comes with the scheduled tasks; until then no turn is started for an
    // account without the person.
    boost::asio::awaitable<Result<subagent_callbacks_service::ScheduleIdentity>> schedule_identity() override
    {
        co_return std::unexpected(schedule_identity_unavailable());
    }

    Result<std::string> build_chat_instructions(Json const& chat) override
    {
        Json const no_skills{{"skills", Json::array()}};
        return chat_instructions::build_chat_instructions(m_service.store(), m_service.root(), no_skills, chat);
    }

private:
    Service& m_service;
};

Service::Service(ServiceParts parts)
    : m_root(std::move(parts.root)),
      m_store(std::move(parts.store)),
      m_subagent_callbacks(std::move(parts.subagent_callbacks)),
      m_image_index(std::move(parts.image_index)),
      m_attachments(std::move(parts.attachments)),
      m_artifact_deliveries(std::move(parts.artifact_deliveries)),
      m_browser(std::move(parts.browser)),
      m_integrations(std::move(parts.integrations)),
      m_skills_library(std::move(parts.skills_library)),
      m_shutdown(std::move(parts.shutdown)),
      m_harness(std::move(parts.harness)),
      m_import_runtime(std::move(parts.import_runtime)),
      m_remote(std::move(parts.remote)),
      m_dictation(std::move(parts.dictation)),
      m_notification_settings(std::move(parts.notification_settings)),
      m_operation_lock(std::move(parts.operation_lock)),
      m_route_lock(std::make_shared<async::AsyncMutex>()),
      m_inflight_keys(std::move(parts.inflight_keys)),
      m_update_gate(std::move(parts.update_gate)),
      m_hooks(std::make_unique<ServiceHookState>()),
      m_features(std::make_unique<FeatureHooks const>(ordered_feature_hooks(std::move(parts.features)))),
      m_timeline_pages(std::make_unique<TimelinePageCache>()),
      m_bootstrap(std::make_unique<BootstrapState>()),
      m_readiness(std::make_unique<EngineReadinessCache>(parts.readiness)),
      m_blocking_executor(std::make_unique<boost::asio::any_io_executor const>(std::move(parts.blocking_executor))),
      m_engine_sync(std::make_unique<EngineSyncState>()),
      m_sending(std::make_unique<SendState>()),
      m_callbacks(std::make_unique<Callbacks>(*this))
{
}

Service::~Service() = default;

Guarded<notices::NotificationSettings>& Service::notification_settings() const { return *m_notification_settings; }

std::shared_ptr<subagent_callbacks_service::CallbackService> Service::callback_service()
{
    return std::shared_ptr<subagent_callbacks_service::CallbackService>(shared_from_this(), m_callbacks.get());
}

namespace {

constexpr std::string_view kCoreDir = ".zolk-runtime/core";
constexpr std::array<std::string_view, 3> kDatabaseSuffixes = {"", "-wal", "-shm"};

std::filesystem::path accounts_db_path(std::filesystem::path const& root)
{
    return root / ".zolk-runtime" / "integrations" / "accounts.sqlite3";
}

// Each database the service opens on a path it is given, and the two companions SQLite keeps beside it, must lie
// inside the root before anything is opened: a link planted at "-wal" would otherwise carry writes out of it.
Result<void> check_database_paths(std::filesystem::path const& root, std::filesystem::path const& app_db_path)
{
    for (auto const& database : {app_db_path, accounts_db_path(root)}) {
        for (auto const suffix : kDatabaseSuffixes) {
            auto companion = database;
            companion += suffix;
            ZOLK_TRY(path_guard::check_path_in_root(root, companion));
        }
    }
    return {};
}

// The profile id of the identity; any other form of it means no profile can be served.
Result<std::string> read_profile_id(app_store::AppStore& store)
{
    ZOLK_TRY_ASSIGN(auto const identity, app_store::ensure_profile_identity(store));
    auto profile_id = json_string_member(identity, "profile_id");
    if (!profile_id)
        return std::unexpected(profile_missing());
    return std::move(*profile_id);
}

// The newest numbered event the harness still holds; 0 when it holds none.
std::int64_t newest_retained_event_id(harness::Harness& harness)
{
    std::int64_t newest = 0;
    for (auto const& event : harness::harness_events_snapshot(harness)) {
        auto const id = event.find("id");
        if (id == event.end())
            continue;
        if (id->is_number_unsigned())
            newest = std::max(newest, static_cast<std::int64_t>(std::min<std::uint64_t>(
                                          id->get<std::uint64_t>(), std::numeric_limits<std::int64_t>::max())));
        else if (id->is_number_integer())
            newest = std::max(newest, id->get<std::int64_t>());
    }
    return newest;
}

}  // namespace

Result<std::shared_ptr<Service>> open_service(ServiceOptions options)
{
    auto const& root = options.root;
    auto const& app_db_path = options.app_db_path;
    auto& harness = *options.harness;
    ServiceParts parts;
    parts.readiness = options.readiness;
    parts.blocking_executor = std::move(options.blocking_executor);
    parts.features = std::move(options.features);

    ZOLK_TRY(path_guard::create_dirs_in_root(root, kCoreDir));
    load_interface_language(root);
    ZOLK_TRY(path_guard::create_dirs_in_root(root, ".zolk-runtime/integrations"));
    ZOLK_TRY(path_guard::create_dirs_in_root(root, ".zolk-runtime/core/ui-profile"));
    ZOLK_TRY(path_guard::create_dirs_in_root(root, ".zolk-runtime/core/browser-profiles/local-user"));
    ZOLK_TRY(check_database_paths(root, app_db_path));

    parts.operation_lock = std::make_shared<async::AsyncMutex>();
    parts.update_gate = update::new_update_gate(parts.operation_lock);

    ZOLK_TRY_ASSIGN(parts.store, app_store::open_app_store(app_db_path));
    auto& store = *parts.store;
    ZOLK_TRY_ASSIGN(auto const applied, app_store::max_applied_engine_event(store));
    harness::prime_harness_journal(harness, applied);
    ZOLK_TRY(harness::close_cut_operations(harness, store));
    std::string const engine(harness::engine_name(harness));
    ZOLK_TRY_ASSIGN(auto const chats_switched, history_store::switch_chat_threads_to_engine(store, engine));
    boot_trace_mark("store_open");
    ZOLK_TRY(chat_models::migrate_flat_chat_choices(root, engine));
    if (chats_switched > 0) {
        debug_log::append_debug_log(root, Json{{"source", "core"},
                                               {"event", "engine.threads"},
                                               {"level", "info"},
                                               {"engine", engine},
                                               {"chats_switched", chats_switched}});
    }

    {
        ZOLK_TRY_ASSIGN(auto const profile_id, read_profile_id(store));
        ZOLK_TRY_ASSIGN(parts.image_index, attachments::open_image_index(root, profile_id));
    }
    ZOLK_TRY_ASSIGN(auto integrations, open_integrations(accounts_db_path(root), "local-user"));
    {
        ZOLK_TRY_ASSIGN(auto const profile_id, read_profile_id(store));
        ZOLK_TRY_ASSIGN(parts.integrations,
                        attach_composio_client(std::move(integrations),
                                               root / ".zolk-runtime" / "integrations" / "composio.sqlite3",
                                               profile_id));
    }
    ZOLK_TRY_ASSIGN(parts.subagent_callbacks, subagent_callbacks::open_subagent_callback_store(
                                                  app_db_path, newest_retained_event_id(harness)));
    parts.inflight_keys = std::make_shared<InflightKeys>();
    ZOLK_TRY_ASSIGN(parts.artifact_deliveries, artifact_preview::open_artifact_deliveries(root));
    ZOLK_TRY_ASSIGN(parts.import_runtime, import::open_import_runtime(root));
    ZOLK_TRY_ASSIGN(parts.browser, browser::open_browser_state(root));
    // FIXME: the start-up pass over the person's skills (their synchronisation into the engine's folder) comes
    // with the skills subsystem.
    ZOLK_TRY_ASSIGN(parts.skills_library, skills::open_skills_library(root));
    ZOLK_TRY_ASSIGN(parts.attachments, attachments::open_attachments(root));
    parts.remote = remote_access::open_remote_access(root);
    parts.dictation = dictation::open_dictation_bridge(root);
    parts.notification_settings = notices::read_notification_settings(root);

    std::error_code canonical_error;
    parts.root = std::filesystem::canonical(root, canonical_error);
    if (canonical_error)
        return std::unexpected(io_error());
    ZOLK_TRY_ASSIGN(parts.shutdown, update::open_shutdown_tracker(root));
    parts.harness = std::move(options.harness);

    auto service = std::shared_ptr<Service>(new Service(std::move(parts)));
    app_store::read_principal_chat_id(service->store(), service->browser().principal_chat);
    // FIXME: the chat-tools handle is attached once its MCP server listens, which gives it its port.

    ZOLK_TRY_ASSIGN(auto routines, routines::open_routines_runtime(app_db_path));
    service->set_routines_runtime(std::move(routines));

    ZOLK_TRY_ASSIGN(auto memory, open_memory_runtime(service, root, app_db_path));
    if (auto recovered = memory_store::recover_pending_memory(*memory->store); !recovered)
        std::fprintf(stderr, "Zolk memory recovery issue: %s\n", recovered.error().message.c_str());
    service->set_memory_runtime(memory);

    ZOLK_TRY_ASSIGN(auto const memories, memory_store::load_profile_memories(*memory->store));
    (void)memories;  // read once so that a profile whose memory cannot be read does not start
    return service;
}

}  // namespace zolk::service
