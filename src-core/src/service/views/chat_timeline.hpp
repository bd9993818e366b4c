// The chat timeline page: what the interface shows when a chat is opened or refreshed. It meets the three sources
// of a chat's history in one answer: the application store's projection of the chat, the history store's copy of
// the engine's turns (refilled from the engine here when it is missing, stale or behind), and the harness's
// retained events of the chat's thread, laid over the stored turns, then every notice other subsystems place in a
// timeline. Building it is costly, so the newest turns of a chat are kept for a short while per (chat, turn count)
// and served again, with the live state refreshed, while nothing of the chat changed. Every answered page writes
// one "chat.read" timing line to the debug log, so slow phases can be found.
//
// Store work runs on the service's blocking pool; the call suspends only for the engine reads (at most two) and
// for the route lock, which it takes only while a send of this chat is being prepared.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "async/forward.hpp"
#include "foundation/guarded.hpp"
#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "service/forward.hpp"

namespace zolk::harness {
class Harness;
}

namespace zolk::service {

// Pages are kept at most this long, and at most this many at once.
inline constexpr std::chrono::seconds kTimelinePageLifetime{10};
inline constexpr std::size_t kTimelinePageCapacity = 16;

// The finished pages of the newest turns of chats, one per service. An entry is served only while it is younger
// than kTimelinePageLifetime and its revision key is the chat's current one; an unusable entry stays until it is
// replaced or evicted. The lock is held only to look up and copy, or to evict and insert.
struct TimelinePageCache {
    struct Entry {
        std::string revision_key;
        std::chrono::steady_clock::time_point stored_at;
        Json page;
    };
    using Key = std::pair<std::string, std::uint64_t>;  // (chat id, turns)
    Guarded<std::map<Key, Entry>> entries;
};

struct TimelinePageRequest {
    std::string chat_id;
    std::optional<std::uint64_t> turns;                  // the newest turns wanted
    std::optional<std::vector<std::string>> turn_ids;    // exactly these stored turns
};

// What the call shares with the rest of the service: the page cache, and the lock the path router holds while it
// forwards a request, waited for only while this chat has a send in preparation.
struct ChatTimelineShared {
    TimelinePageCache& cache;
    async::AsyncMutex& route_lock;
};

// The page: the chat record (without its messages when the stored history is served) with `pending_approvals`,
// `background_tasks`, dispatch marks, `messages`, `native_turns`, `native_timeline`, `history_source`
// ("codex", "pending_local_input" or "native_stream_projection"), `history_confirmed`, `history_page` when the
// history store gave one, `history_notice`/`history_error_code` without stored history, `timeline_cursor` (never
// below the harness log's newest event id), and every decoration. A failed engine read never ends the call.
// Errors: not_found "Este chat no existe." (before any sync or engine read), storage_error, storage_busy, and
// those of the engine event sync, the stored-history reads and writes and every decoration, unchanged; nothing
// partial is answered, cached or logged.
[[nodiscard]] boost::asio::awaitable<Result<Json>> chat_timeline_page(std::shared_ptr<Service> service,
                                                                      ChatTimelineShared shared,
                                                                      TimelinePageRequest request);

// The newest event id of the harness's whole event log, 0 when the log is empty: the cursor stored with an engine
// thread read taken right after it.
[[nodiscard]] std::uint64_t latest_harness_event_id(harness::Harness& harness, std::string_view thread_id);

// Whether the chat's stored history must be read from the engine again: never stored, stored from no thread or
// another thread, marked stale, or missing a turn that settled since. Errors: storage_busy, storage_error.
[[nodiscard]] Result<bool> thread_history_needs_read(Service& service, std::string_view chat_id,
                                                     std::string_view thread_id);

// Adds the text `id` of every element of `entries` (when it is an array) to `ids`; other elements are skipped.
void collect_item_ids(Json const& entries, std::set<std::string, std::less<>>& ids);

}  // namespace zolk::service
