#include "service/views/bootstrap_state.hpp"

#include <string_view>
#include <utility>
#include <vector>


#include "app_store/chat_lists.hpp"
#include "app_store/chats.hpp"
#include "app_store/profile.hpp"
#include "artifact_preview/viewer_restore.hpp"
#include "async/async_mutex.hpp"
#include "async/blocking_work.hpp"
#include "browser/external_links.hpp"
#include "browser/viewer_tabs.hpp"
#include "debug_log/debug_log.hpp"
#include "harness/harness.hpp"
#include "import/imported_projects.hpp"
#include "onboarding/intro_after_onboarding.hpp"
#include "service/views/assistant_identity.hpp"
#include "service/views/chat_live.hpp"
#include "service/sync/engine_event_sync.hpp"
#include "service/engine/engine_readiness.hpp"
#include "service/feature_hooks.hpp"
#include "service/sync/restart_reconciliation.hpp"
#include "service/service.hpp"
#include "service/startup_hooks.hpp"
#include "subagents_harness/unknown_subagents.hpp"
#include "update/update_gate.hpp"

namespace zolk::service {
namespace {

namespace asio = boost::asio;
using std::chrono::steady_clock;

constexpr auto kSlowRead = std::chrono::milliseconds(500);

std::int64_t whole_ms(std::chrono::nanoseconds elapsed)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

// The readiness summary as the bootstrap reads it: never waits behind a running operation when a summary was
// published before.
asio::awaitable<Json> engine_status_view(Service& service)
{
    co_return co_await bootstrap_engine_state(service.readiness(), service.harness(), service.update_gate(),
                                              *service.operation_lock(), Freshness::MayReuse);
}

bool runtime_ready(Json const& codex)
{
    Json const& ready = json_member(codex, "runtime_ready");
    return ready.is_boolean() && ready.get<bool>();
}

// The text `id` of every chat of the listing whose `state` is "uncertain" and, when `need_thread`, whose
// `thread_id` is a text; in list order.
std::vector<std::string> uncertain_chat_ids(Json const& listing, bool need_thread)
{
    std::vector<std::string> ids;
    Json const& chats = json_member(listing, "chats");
    if (!chats.is_array())
        return ids;
    for (auto const& chat : chats) {
        if (json_text_member(chat, "state") != "uncertain")
            continue;
        if (need_thread && !json_text_member(chat, "thread_id"))
            continue;
        if (auto id = json_string_member(chat, "id"))
            ids.push_back(std::move(*id));
    }
    return ids;
}

void release_chat(BootstrapState& state, std::string const& chat_id)
{
    state.reconciled_uncertain_chats.lock()->erase(chat_id);
}

// Steps 2 to 8 up to the profile: everything before the first engine status read, on the blocking pool.
struct FirstReads {
    Json answer;
    Json identity;
};

Result<FirstReads> first_reads(Service& service, steady_clock::time_point started, BootstrapPhases& phases)
{
    ZOLK_TRY_ASSIGN(auto const moved, artifact_preview::restore_viewer_server(service.artifact_deliveries()));
    if (moved) {
        ZOLK_TRY(browser::move_viewer_tabs_to_port(service.browser(), moved->old_port, moved->new_port,
                                                   moved->tokens));
    }
    phases.restore = steady_clock::now() - started;

    if (!update::update_gate_applying(service.update_gate())) {
        ZOLK_TRY(sync_engine_events(service));
    }
    phases.sync = steady_clock::now() - started;

    ZOLK_TRY_ASSIGN(Json identity, app_store::ensure_profile_identity(service.store()));
    ZOLK_TRY(import::sync_imported_projects(service.import_runtime(), service.store(), service.update_gate()));
    ZOLK_TRY_ASSIGN(Json answer, app_store::list_chats_projects_sessions(service.store()));
    ZOLK_TRY(attach_imported_archives(service, answer));
    phases.list = steady_clock::now() - started;

    ZOLK_TRY_ASSIGN(answer["profile"], app_store::read_personalization(service.store()));
    return FirstReads{std::move(answer), std::move(identity)};
}

// What a settled chat can change: the list (with the archives) and the profile, read again.
Result<Json> reread_after_settling(Service& service)
{
    ZOLK_TRY_ASSIGN(Json answer, app_store::list_chats_projects_sessions(service.store()));
    Json& chats = answer["chats"];
    if (chats.is_array()) {
        for (auto& chat : chats)
            ZOLK_TRY(attach_imported_archive(service, chat));
    }
    ZOLK_TRY_ASSIGN(answer["profile"], app_store::read_personalization(service.store()));
    return answer;
}

// Steps 10 to 17: identity keys, decorations, the slow-read line and the process-wide records.
Result<void> finish_answer(Service& service, Json& answer, Json const& identity, steady_clock::time_point started,
                           BootstrapPhases& phases)
{
    for (char const* key : {"profile_id", "principal_chat_id", "principal_chat_state"})
        answer[key] = json_member(identity, key);
    answer["attachment_capabilities"] = Json{{"native_images", true}, {"native_video", false}, {"upload", true}};

    ZOLK_TRY(decorate_chat_list(service, answer));

    phases.total = steady_clock::now() - started;
    if (auto fields = slow_bootstrap_log_fields(phases))
        debug_log::append_debug_log(service.root(), std::move(*fields));

    if (browser::has_pending_external_links(service.browser()))
        answer["browser_external_pending"] = true;
    answer["version"] = installed_version(service);
    answer["update"] = update_status_view(service);
    answer["whats_new"] = read_assistant_identity(service);
    return {};
}

}  // namespace

std::optional<Json> slow_bootstrap_log_fields(BootstrapPhases const& phases)
{
    if (phases.total < kSlowRead)
        return std::nullopt;
    return Json{{"source", "core"},
                {"event", "state.read"},
                {"level", "info"},
                {"ms", whole_ms(phases.total)},
                {"restore_ms", whole_ms(phases.restore)},
                {"sync_ms", whole_ms(phases.sync - phases.restore)},
                {"list_ms", whole_ms(phases.list - phases.sync)},
                {"status_ms", whole_ms(phases.status - phases.list)},
                {"rest_ms", whole_ms(phases.total - phases.status)}};
}

asio::awaitable<Result<Json>> read_bootstrap_state(std::shared_ptr<Service> service, BootstrapState& state)
{
    auto const started = steady_clock::now();
    BootstrapPhases phases;
    Service& s = *service;

    auto first = co_await async::run_blocking([&] { return first_reads(s, started, phases); });
    ZOLK_CO_TRY_ASSIGN(auto reads, std::move(first));
    Json answer = std::move(reads.answer);
    answer["codex"] = co_await engine_status_view(s);
    phases.status = steady_clock::now() - started;

    if (!update::update_gate_applying(s.update_gate()) && runtime_ready(answer["codex"])) {
        co_await subagents_harness::refresh_unknown_subagents(s.harness());
        co_await onboarding::start_intro_after_onboarding(s.store(), answer["codex"]);
        bool const settled = co_await reconcile_uncertain_chats(service, state, answer);
        if (settled) {
            auto reread = co_await async::run_blocking([&] { return reread_after_settling(s); });
            ZOLK_CO_TRY_ASSIGN(Json fresh, std::move(reread));
            answer = std::move(fresh);
            answer["codex"] = co_await engine_status_view(s);
        }
    }

    auto finished = co_await async::run_blocking(
        [&] { return finish_answer(s, answer, reads.identity, started, phases); });
    ZOLK_CO_TRY(finished);
    co_return answer;
}

asio::awaitable<bool> reconcile_uncertain_chats(std::shared_ptr<Service> service, BootstrapState& state,
                                                Json const& answer)
{
    Service& s = *service;
    std::vector<std::string> taken;
    {
        auto const reconciled = state.reconciled_uncertain_chats.lock();
        for (auto& id : uncertain_chat_ids(answer, true))
            if (reconciled->insert(id).second)
                taken.push_back(std::move(id));
    }

    bool handed = false;
    for (auto const& chat_id : taken) {
        auto read = co_await async::run_blocking([&] { return app_store::read_chat(s.store(), chat_id); });
        if (!read) {
            // Unread is not settled: a later read takes the chat again.
            release_chat(state, chat_id);
            continue;
        }
        if (json_text_member(*read, "state") != "uncertain")
            continue;
        auto settled = co_await reconcile_chat_turns(s.store(), s.harness(), std::move(*read));
        handed = true;
        auto after = co_await async::run_blocking([&] { return app_store::read_chat(s.store(), chat_id); });
        Json const after_state = after ? json_member(*after, "state") : Json();
        Json fields{{"source", "core"},
                    {"event", "chat.reconcile"},
                    {"level", "info"},
                    {"chat_id", chat_id},
                    {"ok", settled.has_value()},
                    {"code", settled ? Json() : Json(settled.error().code)},
                    {"state", after_state}};
        debug_log::append_debug_log(s.root(), std::move(fields));
        // A failed settling (the engine was away, the store busy) is tried again by a later read instead of
        // leaving the chat "uncertain" for the rest of the run.
        if (!settled)
            release_chat(state, chat_id);
    }

    auto listing = co_await async::run_blocking([&] { return app_store::list_chats_projects_sessions(s.store()); });
    if (listing) {
        auto const uncertain = uncertain_chat_ids(*listing, false);
        std::set<std::string, std::less<>> const still(uncertain.begin(), uncertain.end());
        auto const reconciled = state.reconciled_uncertain_chats.lock();
        std::erase_if(*reconciled, [&](std::string const& id) { return !still.contains(id); });
    }
    co_return handed;
}

}  // namespace zolk::service
