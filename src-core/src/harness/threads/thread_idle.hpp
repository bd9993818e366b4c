// The idle check before a turn on a chat's existing engine thread: the thread must belong to the profile and have
// no operation in flight, so that a turn is never started on top of one that runs or whose outcome is unknown. It
// also keeps the role of the thread's model record in line with the chat's current role.
#pragma once

#include <string_view>

#include "foundation/result.hpp"
#include "model_defaults/model_choice.hpp"

namespace zolk::harness {

class Harness;

// Never waits on the engine. A role change of the thread's model record is written to the journal; nothing else
// of the record changes. Errors: thread_denied, thread_busy (an operation is sending, in progress, uncertain or
// being interrupted; nothing changes), storage_error (the new role stays in memory).
[[nodiscard]] Result<void> ensure_thread_idle(Harness& harness, std::string_view thread_id,
                                              model_defaults::Role role);

}  // namespace zolk::harness
