// The harness journal: the part of the harness's state that survives a restart, as one JSON value. Its
// reading rules and the validity rules a journal must pass before the harness is built from it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine_state/operation.hpp"
#include "foundation/json.hpp"
#include "foundation/result.hpp"

namespace zolk::harness {

struct Journal {
    std::vector<engine_state::Operation> operations;         // the tracked operations
    std::map<std::string, std::string, std::less<>> threads;  // thread id -> absolute workspace folder
    std::vector<Json> events;                                 // retained harness events (objects), oldest first
    std::optional<std::uint64_t> next_event;                  // the id the next harness event takes
    bool recovery_required = false;                           // recovery is needed before new work
    std::map<std::string, Json, std::less<>> model_defaults;  // thread id -> model defaults record, unchanged
    std::map<std::string, Json, std::less<>> subagents;       // subagent id -> native subagent record, unchanged
    std::map<std::string, Json, std::less<>> callback_signals;  // signals held for subagent callbacks, unchanged
};

// Reads the object form (members in any order, other members ignored; `operations` and `threads` required,
// the rest defaulted) or the array form (members in declared order, trailing ones may be left off). A member
// that is present must have its form: a null `recovery_required`, `events` or `model_defaults` fails, a null
// `next_event` reads as none. Model defaults and subagents must read as their records and are kept as given.
// Nothing for a value that does not read.
[[nodiscard]] std::optional<Journal> read_journal(Json const& value);

// The object written back: all eight members, a missing `next_event` as null.
[[nodiscard]] Json journal_to_json(Journal const& journal);

// Applies the validity rules; the journal unchanged when all hold.
// Errors: journal_recovery_required.
[[nodiscard]] Result<Journal> validate_journal(Journal journal);

// True when a copy of the value reads as a journal and passes the validity rules.
[[nodiscard]] bool is_acceptable_journal(Json const& value);

}  // namespace zolk::harness
