// Turns that a later operation replaced (the turn of a last message the person edited and sent again). The
// stored rows of such a turn stay; every history read leaves them out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app_store/forward.hpp"
#include "foundation/result.hpp"

namespace zolk::history_store {

// Two parallel lists: the replaced turns and, at the same position, the operation that replaced each.
struct SupersededTurns {
    std::vector<std::string> turn_ids;
    std::vector<std::string> operation_ids;
};

// Records the turn as replaced by the operation, stamped with the current time. The first record of a turn is
// final: recording it again succeeds and changes nothing.
// Errors: storage_busy, storage_error.
[[nodiscard]] Result<void> record_superseded_turn(app_store::AppStore& store, std::string_view chat_id,
                                                  std::string_view turn_id, std::string_view operation_id);

// The chat's replaced turns in the order they were recorded.
// Errors: storage_busy, storage_error.
[[nodiscard]] Result<SupersededTurns> list_superseded_turns(app_store::AppStore& store, std::string_view chat_id);

}  // namespace zolk::history_store
