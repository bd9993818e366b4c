// Writing the harness's journaled tables back to the journal store: at once after a change, or coalesced by the
// persistence thread for changes that come in bursts.
#pragma once

#include <cstdint>

#include "foundation/json.hpp"
#include "foundation/result.hpp"

namespace zolk::harness {

class Harness;

// The journal value of the harness's current tables (each copied under its own lock, one at a time).
[[nodiscard]] Json harness_journal_snapshot(Harness& harness);

// Writes the snapshot; only what changed reaches the store. On failure the tables keep the change and the journal
// stays marked dirty, so the persistence thread writes it again. Call with no harness lock held.
// Errors: storage_error (409).
[[nodiscard]] Result<void> persist_harness_journal(Harness& harness);

// Asks for a persist within one round of the persistence thread, which starts with the first call.
void mark_journal_dirty(Harness& harness);

// At service start: makes new events take ids above every event the application store already applied, then
// writes the compatibility copy journal.json.
void prime_harness_journal(Harness& harness, std::uint64_t applied_event_id);

}  // namespace zolk::harness
