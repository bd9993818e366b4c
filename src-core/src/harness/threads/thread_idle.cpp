#include "harness/threads/thread_idle.hpp"

#include "harness/harness.hpp"
#include "harness/harness_errors.hpp"
#include "harness/journal/journal_persistence.hpp"
#include "harness/turns/turn_state.hpp"

namespace zolk::harness {

Result<void> ensure_thread_idle(Harness& harness, std::string_view thread_id, model_defaults::Role role)
{
    ZOLK_TRY(check_thread_owner(harness, thread_id));
    if (thread_has_operation_in_flight(harness, thread_id))
        return std::unexpected(thread_busy());
    bool const changed = harness.models().change_default_record(thread_id, [&](Json& stored) {
        // Only the role moves; a record that does not read keeps what it holds.
        auto record = model_defaults::record_from_json(stored);
        if (!record || record->role == role)
            return false;
        record->role = role;
        stored = Json(model_defaults::record_to_json(*record));
        return true;
    });
    if (changed)
        return persist_harness_journal(harness);
    return {};
}

}  // namespace zolk::harness
