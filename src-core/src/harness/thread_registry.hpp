// The harness's records of a thread as thread operations read and write them: whether it belongs to the profile
// (the journal's thread registry) and where its workspace folder is, whether an operation of it is still open, and
// its model record (the journal's model defaults). Each takes its table's lock alone and briefly.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "foundation/result.hpp"
#include "model_defaults/model_choice.hpp"

namespace zolk::harness {

class Harness;

// The registry holds the thread id (exact key). Errors: thread_denied.
[[nodiscard]] Result<void> check_thread_owner(Harness& harness, std::string_view thread_id);

// The workspace folder the registry keeps for the thread; nothing when the thread is not there.
[[nodiscard]] std::optional<std::string> registered_thread_folder(Harness& harness, std::string_view thread_id);

// An operation of the thread is sending, in progress, uncertain or being interrupted. Takes the state lock.
[[nodiscard]] bool thread_has_open_operation(Harness& harness, std::string_view thread_id);

// A copy of the thread's model record; nothing when there is none or it does not read as one.
[[nodiscard]] std::optional<model_defaults::Record> copy_choice_record(Harness& harness, std::string_view thread_id);

// Puts the whole record under the thread id, replacing an earlier one. The caller persists the journal.
void store_choice_record(Harness& harness, std::string_view thread_id, model_defaults::Record const& record);

}  // namespace zolk::harness
