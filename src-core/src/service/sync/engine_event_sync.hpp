// Folding the engine's retained events into the application store. The harness keeps the engine's notifications
// as numbered events and, beside them, the body of each assistant message; nothing of that reaches the chats on
// its own. A sync creates the operations of turns the engine started by itself, keeps each assistant message's
// body current, moves each operation's status with its turn, writes the public activity of turn and item starts
// and ends and of declined approvals, and records every applied event by id in the same transaction, so that no
// event is ever applied twice. It then hands the same events to the native history projection and settles the
// operations of chats whose turns turned out to be over.
//
// Syncs are pulled by whoever is about to read or change chat state; they are blocking (SQLite under the
// lock of the service's EngineSyncState) and belong on the blocking pool, never on an io thread.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "app_store/forward.hpp"
#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "harness/journal/event_log.hpp"
#include "service/forward.hpp"

namespace zolk::harness {
class Harness;
}

namespace zolk::service {

// What tells whether the harness's retained events or message bodies changed: its connection, newest event id,
// event count, body count and body bytes, compared member by member.
using EventFingerprint = harness::EventLogFingerprint;

// The outcome of the last sync that finished, kept by the service for the next one's fast path.
struct SyncState {
    bool clean = false;  // the sync changed nothing, and nobody else wrote to the store while it ran
    EventFingerprint fingerprint{};  // of the harness snapshot the sync worked from
    std::uint64_t store_changes = 0;  // the store's total changes read at the start of that sync
};

// An event id: a JSON integer within the signed 64-bit range. Fractions and values of 2^63 or more are none.
[[nodiscard]] std::optional<std::int64_t> engine_event_id(Json const& event);

// Per message item, keyed by (thread id, turn id, item id): the id of its last buffered text event and its text
// as the buffered events (or the harness's retained body) give it.
struct MessageText {
    std::int64_t event_id = 0;
    std::string text;
};
using MessageKey = std::tuple<std::string, std::string, std::string>;
using MessageTextMap = std::map<MessageKey, MessageText, std::less<>>;

// The coalesced texts of `events` (in log order), with the retained bodies in place of the text of the items
// they name.
[[nodiscard]] MessageTextMap build_message_texts(std::span<Json const> events,
                                                 harness::LiveItemMap const& retained_bodies);

// One chat's events to apply, in log order. The events are borrowed from the caller's snapshot, which outlives
// the batch.
struct ChatEventBatch {
    std::string chat_id;
    std::string thread_id;
    std::vector<Json const*> events;
};

// An event that can never be applied to this chat as it stands: left unrecorded and reported, instead of
// stopping the sync. `id` is the event's id member as it was.
struct SkippedEngineEvent {
    std::string chat_id;
    Json id;
    std::string method;
    CoreError reason;
};

// What an apply pass leaves for its caller besides the number of changed rows.
struct EngineEventFollowUp {
    std::vector<std::string> reconcile;       // chats whose operations must be reconciled, in order
    std::vector<SkippedEngineEvent> skipped;  // in the order met
};

// Applies the batches in one immediate transaction, under the store's lock for the whole pass, recording each
// applied event in the ledger with its effects. An event whose turn is not bound to an operation of its chat yet
// is left unrecorded for a later pass. An event that cannot be applied (no event id, a negative id, already
// credited to another chat in this pass, an engine-started turn whose id is no UUID, an assistant message the
// store refuses) is left unrecorded, reported in `follow_up.skipped`, and the pass goes on. Any other failure ends
// the pass; what came before it is committed. Answers the number of rows changed through the connection.
// Errors: storage_error (begin, engine-turn insert, commit), state_conflict (an event credited to another chat in
// the ledger), not_found (chat), storage_busy.
[[nodiscard]] Result<std::uint64_t> apply_engine_events(app_store::AppStore& store,
                                                        std::span<ChatEventBatch const> batches,
                                                        MessageTextMap const& texts, harness::Harness& harness,
                                                        EngineEventFollowUp& follow_up);

// Folds the harness's retained events into the service's store. Waits for a sync already running; returns at
// once when a sync begun after this call finished meanwhile, or when nothing changed since the last clean sync.
// Unappliable events are written to the debug log once while they stay buffered.
// Errors: those of apply_engine_events, of reconcile_chat_actions and of the native history projection, and the
// store's reads (storage_busy, storage_error); a failed sync publishes nothing.
[[nodiscard]] Result<void> sync_engine_events(Service& service);

}  // namespace zolk::service
