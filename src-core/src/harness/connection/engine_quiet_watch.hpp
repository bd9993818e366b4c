// The harness side of engine quiet detection. The dispatcher offers every thread event it keeps (of a thread that
// is not a native subagent) to the quiet tracker first, so a shown quiet item closes before the event that broke
// the silence; a watch task looks over the running turns at a steady rhythm and shows the silent ones as quiet.
// Both take the quiet lock, then the state lock or the event log's lock inside it, never the other way round.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine_state/engine_state.hpp"
#include "foundation/json.hpp"

namespace zolk::harness {

class Harness;

// Offers one thread event (its method, turn and projected `data`) to the quiet tracker at the harness clock's time.
// When the thread was shown as quiet, records the quiet item's "item/completed" event before answering, so the
// caller's own event comes after it. Call with no harness lock held.
void note_engine_activity(Harness& harness, engine_state::ConnectionId const& generation, std::string_view method,
                          std::string_view thread_id, std::optional<std::string> const& turn_id, Json const& data);

// One round of the watch: forgets the turns whose operation has settled, and records an "engineQuiet"
// "item/started" event for each turn silent for `settings.quiet_after` with no work item open, stamped with the
// live connection. Answers how many it recorded. Call with no harness lock held.
std::size_t check_quiet_turns(Harness& harness);

// Starts the watch on the harness's executor: one round every `settings.quiet_check` for as long as the harness
// exists (the task holds it only weakly). Does nothing for a harness without an executor.
void start_engine_quiet_watch(std::shared_ptr<Harness> const& harness);

}  // namespace zolk::harness
