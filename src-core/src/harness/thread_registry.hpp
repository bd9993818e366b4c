// The harness's records of a thread as thread operations read and write them: where its workspace folder is and its
// model record (the journal's model defaults). Each takes its table's lock alone and briefly. Whether the thread
// belongs to the profile and whether an operation of it is still open are turn-state questions (turn_state.hpp,
// included here for the thread operations that ask them).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "foundation/result.hpp"
#include "harness/turn_state.hpp"
#include "model_defaults/model_choice.hpp"

namespace zolk::harness {

class Harness;

// The workspace folder the registry keeps for the thread; nothing when the thread is not there.
[[nodiscard]] std::optional<std::string> registered_thread_folder(Harness& harness, std::string_view thread_id);

// An operation of the thread is in an open state, whether or not the engine has named its turn yet: what keeps a
// thread's configuration from changing under a send in flight. Takes the state lock.
[[nodiscard]] bool thread_has_operation_in_flight(Harness& harness, std::string_view thread_id);

// A copy of the thread's model record; nothing when there is none or it does not read as one.
[[nodiscard]] std::optional<model_defaults::Record> copy_choice_record(Harness& harness, std::string_view thread_id);

// Puts the whole record under the thread id, replacing an earlier one. The caller persists the journal.
void store_choice_record(Harness& harness, std::string_view thread_id, model_defaults::Record const& record);

}  // namespace zolk::harness
