// Models per engine thread, in memory: the model the engine reported when it started or resumed the thread,
// and the model choice the turn preparation set for the thread's next turn. The two are kept apart: what the
// engine runs on is not what the person asked for until the turn start has compared them.
#pragma once

#include <optional>
#include <string_view>

#include "foundation/json.hpp"
#include "model_defaults/model_choice.hpp"

namespace zolk::harness {

class Harness;

// Remembers the model a "thread/start" or "thread/resume" answer names for the thread, replacing an earlier
// one. An answer without a valid model id changes nothing; its reasoning effort is not kept.
void record_thread_model(Harness& harness, std::string_view thread_id, Json const& answer);

// Sets the choice for the thread's next turn, replacing an earlier one; none clears it.
void set_thread_model_choice(Harness& harness, std::string_view thread_id,
                             std::optional<model_defaults::Choice> choice);

// A copy of the thread's choice for its next turn, if one is set; the entry stays.
[[nodiscard]] std::optional<model_defaults::Choice> thread_model_choice(Harness& harness,
                                                                        std::string_view thread_id);

// A copy of the thread's model record (the journal's model defaults); nothing when there is none or it does not
// read as one.
[[nodiscard]] std::optional<model_defaults::Record> copy_choice_record(Harness& harness, std::string_view thread_id);

// Puts the whole record under the thread id, replacing an earlier one. The caller persists the journal.
void store_choice_record(Harness& harness, std::string_view thread_id, model_defaults::Record const& record);

}  // namespace zolk::harness
