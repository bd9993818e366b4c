#include "service/sync/engine_event_sync.hpp"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <sqlite3.h>

#include "app_store/app_store.hpp"
#include "app_store/applied_engine_events.hpp"
#include "app_store/chat_activity.hpp"
#include "app_store/chat_lists.hpp"
#include "app_store/native_history.hpp"
#include "app_store/operation_status.hpp"
#include "debug_log/debug_log.hpp"
#include "engine_state/turn_state.hpp"
#include "foundation/uuid.hpp"
#include "harness/harness.hpp"
#include "harness/turns/turn_state.hpp"
#include "history_store/history_state.hpp"
#include "service/sync/action_reconciliation.hpp"
#include "service/sync/engine_sync_state.hpp"
#include "service/sync/history_projection.hpp"
#include "service/service.hpp"
#include "service/service_errors.hpp"
#include "sqlite/database.hpp"
#include "sqlite/transaction.hpp"

namespace zolk::service {

namespace {

using engine_state::TurnState;

constexpr std::string_view kDeltaMethod = "item/agentMessage/delta";
constexpr std::string_view kApprovalDeclinedText =
    "El motor solicitó una aprobación fuera de la política fija; la solicitud se rechazó";
// How many skipped events one debug-log line names; the rest only count.
constexpr std::size_t kLoggedSkipsPerLine = 20;

bool is_text_event(Json const& event)
{
    auto const method = json_text_member(event, "method");
    if (method == kDeltaMethod)
        return true;
    return method == "item/completed" && json_text_member(json_member(event, "data"), "type") == "agentMessage";
}

// The key of a text event's message item; nothing when its thread, turn or item is not text.
std::optional<std::tuple<std::string_view, std::string_view, std::string_view>> text_event_key(Json const& event)
{
    auto const thread_id = json_text_member(event, "thread_id");
    auto const turn_id = json_text_member(event, "turn_id");
    auto const item_id = json_text_member(json_member(event, "data"), "item_id");
    if (!thread_id || !turn_id || !item_id)
        return std::nullopt;
    return std::tuple{*thread_id, *turn_id, *item_id};
}

std::string_view turn_status_text(std::string_view action_status)
{
    if (action_status == "failed")
        return "El motor informó un fallo";
    if (action_status == "running")
        return "Turno en curso";
    if (action_status == "completed")
        return "Turno completado; el objetivo se conserva";
    if (action_status == "interrupted")
        return "Interrupción confirmada";
    return "Estado por comprobar";
}

std::string_view item_activity_text(Json const& data)
{
    auto const type = json_text_member(data, "type");
    if (type == "commandExecution")
        return "Comando del motor";
    if (type == "fileChange")
        return "Cambio de archivos";
    if (type == "reasoning")
        return "Pensando";
    if (type == "webSearch")
        return "Consulta web";
    return "Actividad del motor";
}

Json provenance(std::string_view source, std::string_view chat_id, std::string_view operation_id)
{
    return Json{{"source", source}, {"chat_id", chat_id}, {"operation_id", operation_id}};
}

bool has_ended(TurnState state)
{
    return state == TurnState::completed || state == TurnState::interrupted || state == TurnState::failed;
}

enum class EventEnd { Applied, Left };

// One apply pass over the batches, on the connection it holds inside its transaction.
class ApplyPass {
public:
    ApplyPass(sqlite::Database& db, Clock const& clock, MessageTextMap const& texts, harness::Harness& harness,
              EngineEventFollowUp& follow_up)
        : m_db(db), m_clock(clock), m_texts(texts), m_harness(harness), m_follow_up(follow_up)
    {
    }

    Result<void> apply_batch(ChatEventBatch const& batch)
    {
        ZOLK_TRY_ASSIGN(m_actions, history_store::list_turn_operations_locked(m_db, batch.chat_id));
        m_reconcile = false;
        for (Json const* event : batch.events)
            ZOLK_TRY(apply_event(batch, *event));
        if (m_reconcile)
            m_follow_up.reconcile.push_back(batch.chat_id);
        return {};
    }

private:
    Result<EventEnd> apply_event(ChatEventBatch const& batch, Json const& event)
    {
        // Each refusal below recurs at every pass while the event stays buffered, and nothing of the event has
        // been written yet: the event is set aside so that the events after it still reach the store.
        auto const id = engine_event_id(event);
        if (!id)
            return skip(batch, event, invalid_event());
        if (*id < 0)
            return skip(batch, event, invalid_input("La identidad del evento no es válida."));
        auto const credited = m_credited.find(*id);
        if (credited != m_credited.end() && credited->second != batch.chat_id)
            return skip(batch, event, state_conflict("El evento ya está acreditado a otro chat."));

        std::string_view const method = json_text_member(event, "method").value_or("");
        if (method == "thread/backgroundTasks")
            return mark_applied(batch, *id);
        auto const turn_id = json_text_member(event, "turn_id");
        if (!turn_id)
            return EventEnd::Left;
        Json const& data = json_member(event, "data");

        if (method == "turn/started" && !bound_operation(*turn_id)) {
            auto const origin = json_text_member(data, "origin");
            if (origin == "background_task" || origin == "goal") {
                if (!is_uuid_text(*turn_id))
                    return skip(batch, event, invalid_input("La identidad de la acción no es válida."));
                ZOLK_TRY(insert_engine_turn(batch.chat_id, *turn_id));
                ZOLK_TRY_ASSIGN(m_actions, history_store::list_turn_operations_locked(m_db, batch.chat_id));
            }
        }
        // A turn not yet bound to its operation waits in the buffer for the send path to bind it.
        auto const operation = bound_operation(*turn_id);
        if (!operation)
            return EventEnd::Left;
        std::string const operation_id = *operation;

        if (is_text_event(event)) {
            auto const item_id = json_text_member(data, "item_id");
            if (!item_id)
                return EventEnd::Left;
            auto const text = m_texts.find(std::tuple{std::string_view(batch.thread_id), *turn_id, *item_id});
            std::string_view const body = text == m_texts.end() ? std::string_view() : text->second.text;
            auto written = app_store::upsert_engine_message(m_db, m_clock, batch.chat_id, body, *item_id, *turn_id);
            if (!written && written.error().code == kInvalidInput)
                return skip(batch, event, written.error());
            ZOLK_TRY(written);
        } else if (method == "turn/started" || method == "turn/completed") {
            if (method == "turn/started") {
                auto const known = harness::find_turn_operation(m_harness, batch.thread_id, *turn_id);
                if (known && has_ended(known->state))
                    m_reconcile = true;
            }
            ZOLK_TRY(apply_turn_status(batch, *id, method, *turn_id, operation_id, data));
        } else if (method == "item/started" || method == "item/completed") {
            ZOLK_TRY(insert_activity(batch, *id, method, item_activity_text(data), *turn_id, data,
                                     provenance("Codex", batch.chat_id, operation_id)));
        } else if (method == "policy/approvalDeclined") {
            ZOLK_TRY(insert_activity(batch, *id, method, kApprovalDeclinedText, *turn_id, data,
                                     provenance("Zolk", batch.chat_id, operation_id)));
        }
        return mark_applied(batch, *id);
    }

    // The status step is best effort: a refusal (a terminal status, a turn bound elsewhere) is rolled back to its
    // savepoint and the event still gets its activity row and its mark.
    Result<void> apply_turn_status(ChatEventBatch const& batch, std::int64_t id, std::string_view method,
                                   std::string_view turn_id, std::string const& operation_id, Json const& data)
    {
        std::string_view const status =
            app_store::action_status_of(json_text_member(data, "status").value_or("uncertain"));
        (void)m_db.exec("SAVEPOINT sync_step");
        if (app_store::apply_action_status(m_db, m_clock.now_unix_secs(), operation_id, status, turn_id))
            (void)m_db.exec("RELEASE sync_step");
        else
            (void)m_db.exec("ROLLBACK TO sync_step;RELEASE sync_step");
        return insert_activity(batch, id, method, turn_status_text(status), turn_id, Json::object(), Json::object());
    }

    Result<void> insert_activity(ChatEventBatch const& batch, std::int64_t id, std::string_view kind,
                                 std::string_view text, std::string_view turn_id, Json payload, Json provenance)
    {
        return app_store::insert_chat_activity(m_db, m_clock.now_unix_secs(),
                                               app_store::ActivityEntry{.chat_id = batch.chat_id,
                                                                        .kind = kind,
                                                                        .text = text,
                                                                        .turn_id = turn_id,
                                                                        .source_event_id = id,
                                                                        .payload = std::move(payload),
                                                                        .provenance = std::move(provenance)});
    }

    // The engine started this turn by itself: its operation takes the turn's id as its own.
    Result<void> insert_engine_turn(std::string_view chat_id, std::string_view turn_id)
    {
        ZOLK_TRY(m_db.execute("INSERT OR IGNORE INTO desktop_actions(id,chat_id,kind,payload_hash,status,turn_id,"
                              "created_at,updated_at) VALUES(?1,?2,'engine_turn','engine_turn','running',?1,?3,?3)",
                              turn_id, chat_id, m_clock.now_unix_secs()));
        return {};
    }

    Result<EventEnd> mark_applied(ChatEventBatch const& batch, std::int64_t id)
    {
        ZOLK_TRY(app_store::record_applied_engine_event(m_db, static_cast<std::uint64_t>(id), batch.chat_id));
        m_credited.emplace(id, batch.chat_id);
        return EventEnd::Applied;
    }

    EventEnd skip(ChatEventBatch const& batch, Json const& event, CoreError reason)
    {
        m_follow_up.skipped.push_back(SkippedEngineEvent{.chat_id = batch.chat_id,
                                                         .id = json_member(event, "id"),
                                                         .method = json_string_member(event, "method").value_or(""),
                                                         .reason = std::move(reason)});
        return EventEnd::Left;
    }

    std::optional<std::string> bound_operation(std::string_view turn_id) const
    {
        auto const found = std::find_if(m_actions.begin(), m_actions.end(),
                                        [&](auto const& action) { return action.turn_id == turn_id; });
        if (found == m_actions.end())
            return std::nullopt;
        return found->operation_id;
    }

    sqlite::Database& m_db;
    Clock const& m_clock;
    MessageTextMap const& m_texts;
    harness::Harness& m_harness;
    EngineEventFollowUp& m_follow_up;
    std::vector<history_store::TurnOperation> m_actions;  // the current chat's operations bound to a turn
    bool m_reconcile = false;                             // the current chat's operations must be reconciled
    std::unordered_map<std::int64_t, std::string> m_credited;  // events recorded in this pass, by id
};

// Of one thread's events, those still to apply to a chat of the thread. The last text event of a message item
// stands for the earlier ones, which are never applied; an event without an id stays, so the pass reports it.
std::vector<Json const*> select_events(std::vector<Json> const& group, MessageTextMap const& texts,
                                       std::unordered_set<std::uint64_t> const& applied)
{
    std::vector<Json const*> selected;
    for (Json const& event : group) {
        auto const id = engine_event_id(event);
        if (!id) {
            selected.push_back(&event);
            continue;
        }
        if (is_text_event(event)) {
            if (auto const key = text_event_key(event)) {
                auto const entry = texts.find(*key);
                if (entry != texts.end() && entry->second.event_id != *id)
                    continue;
            }
        }
        if (*id >= 0 && applied.contains(static_cast<std::uint64_t>(*id)))
            continue;
        selected.push_back(&event);
    }
    return selected;
}

std::string skip_key(SkippedEngineEvent const& skipped)
{
    std::string key = skipped.chat_id;
    key.push_back('\0');
    key += compact_json(skipped.id);
    key.push_back('\0');
    key += skipped.method;
    key.push_back('\0');
    key += skipped.reason.code;
    return key;
}

// Writes the events set aside by this pass to the debug log, each once while it stays buffered: a later pass
// meets the same events again, and the log would otherwise repeat them at every read of a chat.
void log_skipped_events(std::filesystem::path const& root, std::set<std::string>& logged,
                        std::vector<SkippedEngineEvent> const& skipped, bool pass_completed)
{
    std::set<std::string> seen;
    Json named = Json::array();
    std::size_t fresh = 0;
    for (auto const& event : skipped) {
        auto key = skip_key(event);
        if (!logged.contains(key)) {
            ++fresh;
            if (named.size() < kLoggedSkipsPerLine) {
                named.push_back(Json{{"chat_id", event.chat_id},
                                     {"event_id", event.id},
                                     {"method", event.method},
                                     {"code", event.reason.code}});
            }
        }
        seen.insert(std::move(key));
    }
    if (fresh > 0) {
        debug_log::append_debug_log(root, Json{{"source", "core"},
                                               {"event", "engine.events_skipped"},
                                               {"level", "warn"},
                                               {"count", fresh},
                                               {"events", std::move(named)}});
    }
    // A completed pass met every buffered event, so what it did not skip has left the buffer or became
    // appliable; a pass cut short keeps what it could not look at.
    if (pass_completed)
        logged = std::move(seen);
    else
        logged.merge(seen);
}

std::uint64_t as_change_count(std::int64_t total) { return total < 0 ? 0 : static_cast<std::uint64_t>(total); }

}  // namespace

std::optional<std::int64_t> engine_event_id(Json const& event) { return json_signed_integer(json_member(event, "id")); }

MessageTextMap build_message_texts(std::span<Json const> events, harness::LiveItemMap const& retained_bodies)
{
    MessageTextMap texts;
    for (Json const& event : events) {
        if (!is_text_event(event))
            continue;
        auto const id = engine_event_id(event);
        auto const key = text_event_key(event);
        if (!id || !key)
            continue;
        auto entry = texts.find(*key);
        if (entry == texts.end()) {
            auto const& [thread_id, turn_id, item_id] = *key;
            entry = texts.emplace(MessageKey{thread_id, turn_id, item_id}, MessageText{}).first;
        }
        entry->second.event_id = *id;
        Json const& data = json_member(event, "data");
        if (json_text_member(event, "method") == kDeltaMethod)
            entry->second.text += json_text_member(data, "delta").value_or("");
        else
            entry->second.text = json_text_member(data, "text").value_or("");
    }
    for (auto const& [ignored, item] : retained_bodies) {
        auto const thread_id = json_text_member(item, "thread_id");
        auto const turn_id = json_text_member(item, "turn_id");
        auto const item_id = json_text_member(item, "item_id");
        auto const body = json_text_member(item, "body");
        if (!thread_id || !turn_id || !item_id || !body)
            continue;
        if (auto entry = texts.find(std::tuple{*thread_id, *turn_id, *item_id}); entry != texts.end())
            entry->second.text = *body;
    }
    return texts;
}

Result<std::uint64_t> apply_engine_events(app_store::AppStore& store, std::span<ChatEventBatch const> batches,
                                          MessageTextMap const& texts, harness::Harness& harness,
                                          EngineEventFollowUp& follow_up)
{
    ZOLK_TRY_ASSIGN(auto lock, app_store::lock_app_store(store));
    sqlite::Database& db = lock.db();
    auto const before = sqlite3_total_changes64(db.raw());
    ZOLK_TRY_ASSIGN(auto transaction, sqlite::Transaction::begin_immediate(db));

    ApplyPass pass(db, store.clock(), texts, harness, follow_up);
    Result<void> applied;
    for (ChatEventBatch const& batch : batches) {
        applied = pass.apply_batch(batch);
        if (!applied)
            break;
    }

    auto const after = sqlite3_total_changes64(db.raw());
    // Committed also after a failure: the events before the failing one stay applied and recorded, and the
    // failing one is tried again at the next sync.
    ZOLK_TRY(transaction.commit());
    ZOLK_TRY(applied);
    return as_change_count(after - before);
}

Result<void> sync_engine_events(Service& service)
{
    auto& store = service.store();
    auto& harness = *service.harness();

    // A pass that began after this call was made has finished meanwhile, from a snapshot at least as new.
    auto pass = service.engine_sync().begin_pass();
    if (!pass)
        return {};

    ZOLK_TRY_ASSIGN(auto const total_before, app_store::app_store_total_changes(store));
    std::uint64_t const changes_before = as_change_count(total_before);
    {
        // Copied out before the harness is asked for its fingerprint: the outcome's lock is never held over another.
        SyncState const last = service.engine_sync().last_outcome();
        if (last.clean && last.store_changes == changes_before &&
            harness::event_log_fingerprint(harness) == last.fingerprint) {
            pass->finish_unchanged();
            return {};
        }
    }

    auto [snapshot, fingerprint] = harness::event_log_with_fingerprint(harness);
    ZOLK_TRY_ASSIGN(Json const listing, app_store::list_chats_projects_sessions(store));
    Json const& chats = json_member(listing, "chats");
    MessageTextMap const texts = build_message_texts(snapshot.events, snapshot.live_items);

    std::optional<std::int64_t> lowest;
    for (Json const& event : snapshot.events) {
        if (auto const id = engine_event_id(event))
            lowest = std::min(lowest.value_or(*id), *id);
    }
    // The ledger is read from the oldest buffered event on, so the read follows the buffer, not the ledger.
    ZOLK_TRY_ASSIGN(auto const applied,
                    app_store::applied_engine_events_since(store, std::max<std::int64_t>(lowest.value_or(0), 0)));

    // The events move into their thread's group; one without a thread belongs to no chat.
    EventsByThread groups;
    for (Json& event : snapshot.events) {
        auto const thread_id = json_text_member(event, "thread_id");
        if (!thread_id)
            continue;
        auto group = groups.find(*thread_id);
        if (group == groups.end())
            group = groups.emplace(std::string(*thread_id), std::vector<Json>{}).first;
        group->second.push_back(std::move(event));
    }

    std::vector<ChatEventBatch> batches;
    if (chats.is_array()) {
        for (Json const& chat : chats) {
            auto const chat_id = json_text_member(chat, "id");
            auto const thread_id = json_text_member(chat, "thread_id");
            if (!chat_id || !thread_id)
                continue;
            auto const group = groups.find(*thread_id);
            if (group == groups.end())
                continue;
            auto selected = select_events(group->second, texts, applied);
            if (!selected.empty())
                batches.push_back(ChatEventBatch{std::string(*chat_id), std::string(*thread_id), std::move(selected)});
        }
    }

    std::uint64_t applied_changes = 0;
    EngineEventFollowUp follow_up;
    if (!batches.empty()) {
        auto changed = apply_engine_events(store, batches, texts, harness, follow_up);
        log_skipped_events(service.root(), pass->logged_skips(), follow_up.skipped, changed.has_value());
        ZOLK_TRY(changed);
        applied_changes = *changed;
        for (auto const& chat_id : follow_up.reconcile)
            ZOLK_TRY(reconcile_chat_actions(store, harness, chat_id, SettleMissing::No));
    } else {
        pass->logged_skips().clear();
    }

    ZOLK_TRY_ASSIGN(auto const projected_changes, sync_native_projections(store, chats, groups));
    ZOLK_TRY_ASSIGN(auto const total_after, app_store::app_store_total_changes(store));
    bool const clean = applied_changes + projected_changes == 0 && follow_up.reconcile.empty() &&
                       as_change_count(total_after) == changes_before;

    pass->finish(SyncState{.clean = clean, .fingerprint = fingerprint, .store_changes = changes_before});
    return {};
}

}  // namespace zolk::service
