// The harness event log: every engine notification the program keeps, and the program's own notices about a
// turn (a send that failed, the browser host's actions), become numbered public events, held in a bounded log (for
// the journal and late readers) and sent on the feed to the live chat streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "async/broadcast.hpp"
#include "engine_state/engine_state.hpp"
#include "foundation/clock.hpp"
#include "foundation/json.hpp"
#include "foundation/ranked_mutex.hpp"

namespace zolk::harness {

class Harness;

inline constexpr std::size_t kEventLogCapacity = 5000;
inline constexpr std::size_t kEventFeedCapacity = 2048;

struct NewHarnessEvent {
    std::string_view method;
    std::string_view thread_id;
    std::optional<std::string> turn_id;  // written as the empty text when none
    Json data;
    engine_state::ConnectionId generation;
    // Runs on the numbered event under the log's lock, before it is appended and sent: what must be recorded
    // no later than the event itself (a subagent's callback signal). It may take only locks ranked after the
    // event log's (lock_order.hpp).
    std::function<void(Json const&)> before_append{};
};

enum class LiveItems { Track, Skip };

// One browser host event of a live turn, as the browser tools report it.
struct BrowserHostEvent {
    std::string method;
    std::string chat_id;  // the chat the thread belongs to
    std::string thread_id;
    std::string turn_id;
    engine_state::ConnectionId generation;
    Json data;  // an object
};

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
    std::vector<Json> events;                // the thread's events, in log order
    std::vector<Json> live_items;            // the thread's live items, in key order
    std::optional<std::uint64_t> newest_id;  // the newest event of the whole log
};

// Owns the retained events (oldest first, at most kEventLogCapacity), the id the next event takes, the live
// assistant messages of running turns and the feed. It is the log's only appender: each append numbers the event,
// updates the live items, appends it (dropping the oldest past the capacity) and sends it on the feed, all under
// the log's lock (rank event_log), so ids enter the log and reach every subscriber in increasing order; then it
// tells its owner that the journal has a change to write. Used from any thread; never waits.
class EventLog {
public:
    using Feed = async::Broadcast<Json>;

    // `changed` runs after each append, with no lock held (the harness marks its journal dirty).
    EventLog(Clock const& clock, std::function<void()> changed);
    EventLog(EventLog const&) = delete;
    EventLog& operator=(EventLog const&) = delete;

    // Replaces the retained events with the journal's (as they stand, oldest first) and sets the next id:
    // `next_id` when given, else one more than the largest non-negative integer id among them (1 for none). The
    // live items and the feed stay as they are.
    void restore(std::vector<Json> events, std::optional<std::uint64_t> next_id);

    // An engine event or a notice of the harness: {id, method, thread_id, turn_id, data, visibility "public",
    // generation, account_epoch, received_at_ms}. Answers the recorded event.
    Json append(NewHarnessEvent event, std::uint64_t account_epoch, LiveItems live_items = LiveItems::Track);

    // The notice that a send failed before it reached the engine ("zolk/sendFailed", source "Zolk", no generation).
    void append_send_failed(std::string_view thread_id, std::string_view operation_key, std::string_view code);

    // A browser host event: {id, method, chat_id, thread_id, turn_id, generation, visibility "public", source
    // "Zolk browser host", received_at_ms, data} with only the known data keys whose values are booleans, numbers
    // or texts (page contents and scripts stay out of the log). Answers the recorded event.
    Json append_browser_event(BrowserHostEvent const& event);

    // A subscriber that receives every event appended from now on, in id order.
    [[nodiscard]] Feed::Subscriber subscribe();
    [[nodiscard]] std::size_t subscriber_count() const;

    // The retained events with an id above `cursor`, oldest first.
    [[nodiscard]] std::vector<Json> events_after(std::uint64_t cursor);
    [[nodiscard]] std::vector<Json> snapshot();
    [[nodiscard]] EventLogCopy copy();
    [[nodiscard]] EventLogFingerprint fingerprint(engine_state::ConnectionId const& generation);
    [[nodiscard]] std::pair<EventLogCopy, EventLogFingerprint> copy_with_fingerprint(
        engine_state::ConnectionId const& generation);
    // The thread's events and live items; the whole log's newest id. An empty thread id finds none of either.
    [[nodiscard]] ThreadEvents thread_events(std::string_view thread_id);
    // The newest event of the thread and of the whole log; 0 stands for none in both.
    [[nodiscard]] std::pair<std::uint64_t, std::uint64_t> thread_cursor(std::string_view thread_id);
    // How many events the log retains.
    [[nodiscard]] std::size_t size();
    // Some retained event satisfies `test` (run under the log's lock; it may take only later-ranked locks).
    [[nodiscard]] bool any_event(std::function<bool(Json const&)> const& test);

    // The id the next event takes.
    [[nodiscard]] std::uint64_t next_id();
    // Makes the next id at least `at_least`; answers whether it moved.
    bool raise_next_id(std::uint64_t at_least);

    // The events as the journal writes them: an event whose id is in `held_ids` (the store already holds it, and a
    // written event never changes) is given by its id alone, so a write does not copy the whole log; and the next id.
    [[nodiscard]] std::pair<Json, std::uint64_t> journal_events(std::set<std::uint64_t> const& held_ids);

private:
    struct Tables {
        std::deque<Json> log;
        std::uint64_t next_id = 1;
        LiveItemMap live_items;
    };

    template <class Build>
    Json append_numbered(Build&& build);
    [[nodiscard]] std::uint64_t received_at_ms() const;

    Clock const& m_clock;
    std::function<void()> m_changed;
    RankedGuarded<Tables> m_tables{LockRank::event_log};
    Feed m_feed{kEventFeedCapacity};
};

// The harness's faces on its log, for callers that hold the harness.

// Appends an engine event or a harness notice stamped with the current account epoch. Never fails.
Json record_harness_event(Harness& harness, NewHarnessEvent event, LiveItems live_items = LiveItems::Track);

// See EventLog::append_send_failed.
void record_send_failed(Harness& harness, std::string_view thread_id, std::string_view operation_key,
                        std::string_view code);

[[nodiscard]] std::vector<Json> harness_events_snapshot(Harness& harness);
[[nodiscard]] EventLogCopy harness_event_log(Harness& harness);
// The fingerprint under the live connection.
[[nodiscard]] EventLogFingerprint event_log_fingerprint(Harness& harness);
[[nodiscard]] std::pair<EventLogCopy, EventLogFingerprint> event_log_with_fingerprint(Harness& harness);
[[nodiscard]] ThreadEvents harness_events_for_threads(Harness& harness, std::string_view thread_id);
[[nodiscard]] std::pair<std::uint64_t, std::uint64_t> thread_event_cursor(Harness& harness, std::string_view thread_id);

}  // namespace zolk::harness
