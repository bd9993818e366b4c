// Engine quiet detection. An engine can work on a turn for minutes without a word; so that the person sees it is
// still busy, a turn that has produced no engine event for a long while, with no work item (a command, a tool call)
// open, gets one synthetic timeline item of type "engineQuiet", closed as soon as the engine speaks again on that
// thread. This file is the bookkeeping only: the caller keeps the map under its own lock, passes the time, and
// records the notifications it is handed. Nothing here fails, waits or reads a clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine_quiet/forward.hpp"
#include "foundation/json.hpp"

namespace zolk::engine_quiet {

// How long a turn must be silent before it is shown as quiet.
inline constexpr std::chrono::milliseconds kQuietAfter{90'000};

// One thread's running turn, from its "turn/started" until its "turn/completed" or until its operation settles.
struct QuietTurn {
    std::string turn_id;
    std::optional<std::string> quiet_item_id;       // the "engineQuiet" item shown now; none while not quiet
    std::uint64_t last_activity_ms = 0;             // the thread's latest engine event, ms since 1970
    std::set<std::string, std::less<>> open_items;  // work items started and not yet completed
};

// A synthetic event for the caller to record as a harness event.
struct QuietNotification {
    std::string thread_id;
    std::string turn_id;
    std::string method;  // "item/started" or "item/completed"
    Json data;           // the quiet item
};

// {item_id, type "engineQuiet", status, started_at_ms}.
[[nodiscard]] Json engine_quiet_item(std::string_view item_id, std::string_view status, std::uint64_t started_at_ms);

// Items that are work the engine is doing: any non-empty type other than "userMessage" and "agentMessage".
[[nodiscard]] bool is_work_item_type(std::string_view type);

// Takes one engine event of a thread (its method, turn and projected `data`) at `now_ms`. Closes the thread's quiet
// item when one is shown (the answer is its "item/completed"), then: "turn/started" with a turn starts watching
// that turn afresh, "turn/completed" stops watching the thread, and any other event of a watched thread counts as
// activity and opens or closes work items. Events of the quiet items themselves are ignored.
[[nodiscard]] std::optional<QuietNotification> observe_engine_event(QuietMap& quiet, std::string_view method,
                                                                    std::string_view thread_id,
                                                                    std::optional<std::string_view> turn_id,
                                                                    Json const& data, std::uint64_t now_ms);

// Whether the operation of a thread's turn has settled (then the turn is no longer watched).
using IsSettled = std::function<bool(std::string_view thread_id, std::string_view turn_id)>;

// One look over the watched turns at `now_ms`: forgets the settled ones, then starts a quiet item, in thread id
// order, for each turn silent for at least `quiet_after` (a clock set back counts as no silence) with no work item
// open and no quiet item shown yet. Answers the "item/started" notifications in that order.
[[nodiscard]] std::vector<QuietNotification> detect_quiet_turns(QuietMap& quiet, std::uint64_t now_ms,
                                                                IsSettled const& is_settled,
                                                                std::chrono::milliseconds quiet_after = kQuietAfter);

}  // namespace zolk::engine_quiet
