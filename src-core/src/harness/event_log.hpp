// The harness event log: every engine notification the program keeps, and the harness's own notices, become
// numbered public events, held in a bounded log (for the journal and late readers) and sent on the event feed to
// the live chat streams.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine_state/engine_state.hpp"
#include "foundation/json.hpp"

namespace zolk::harness {

class Harness;

struct NewHarnessEvent {
    std::string_view method;
    std::string_view thread_id;
    std::optional<std::string> turn_id;  // written as the empty text when none
    Json data;
    engine_state::ConnectionId generation;
    // Runs on the numbered event under the log's lock, before it is appended and sent: what must be recorded
    // no later than the event itself (a subagent's callback signal). It may take the live-items, subagents and
    // callback-signals locks, never the log's.
    std::function<void(Json const&)> before_append{};
};

enum class LiveItems { Track, Skip };

// Numbers the event under the log's lock (so the log, and the journal's copy of it, are always in increasing id
// order), updates the live assistant messages when asked, appends it (dropping the oldest past the log's
// capacity), sends it on the feed and marks the journal dirty. Answers the recorded event. Never fails.
Json record_harness_event(Harness& harness, NewHarnessEvent event, LiveItems live_items = LiveItems::Track);

// The notice that a send failed before it reached the engine ("zolk/sendFailed", source "Zolk", no generation).
void record_send_failed(Harness& harness, std::string_view thread_id, std::string_view operation_key,
                        std::string_view code);

// What tells whether anything of the log changed since a reader last looked.
struct EventLogFingerprint {
    engine_state::ConnectionId generation;
    std::uint64_t newest_id = 0;
    std::size_t event_count = 0;
    std::size_t live_item_count = 0;
    std::size_t body_bytes = 0;
    bool operator==(EventLogFingerprint const&) const = default;
};

using LiveItemMap = std::map<std::string, Json, std::less<>>;

struct EventLogCopy {
    std::vector<Json> events;
    LiveItemMap live_items;
};

struct ThreadEvents {
    std::vector<Json> events;            // the thread's events, in log order
    std::vector<Json> live_items;        // the thread's live items, in key order
    std::optional<std::uint64_t> newest_id;  // the newest event of the whole log
};

[[nodiscard]] std::vector<Json> harness_events_snapshot(Harness& harness);
[[nodiscard]] EventLogCopy harness_event_log(Harness& harness);
[[nodiscard]] EventLogFingerprint event_log_fingerprint(Harness& harness);
[[nodiscard]] std::pair<EventLogCopy, EventLogFingerprint> event_log_with_fingerprint(Harness& harness);
[[nodiscard]] ThreadEvents harness_events_for_threads(Harness& harness, std::string_view thread_id);
// The newest event of the thread and of the whole log; 0 stands for none in both.
[[nodiscard]] std::pair<std::uint64_t, std::uint64_t> thread_event_cursor(Harness& harness, std::string_view thread_id);

}  // namespace zolk::harness
