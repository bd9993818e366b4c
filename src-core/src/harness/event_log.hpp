// The harness event log: every engine notification the program keeps becomes a numbered public event, held in a
// bounded log (for the journal and late readers) and broadcast to the live chat streams.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine_state/engine_state.hpp"
#include "foundation/json.hpp"

namespace zolk::harness {

class Harness;

struct NewHarnessEvent {
    std::string_view method;
    std::string_view thread_id;
    std::optional<std::string> turn_id;
    Json data;
    engine_state::ConnectionId generation;
};

enum class LiveItems { Track, Skip };

// Numbers the event under the log's lock (so the log, and the journal's copy of it, are always in increasing id
// order), updates the live assistant messages when asked, appends it (dropping the oldest past the log's
// capacity) and broadcasts it. Answers the recorded event.
Json record_harness_event(Harness& harness, NewHarnessEvent event, LiveItems live_items = LiveItems::Track);

}  // namespace zolk::harness
