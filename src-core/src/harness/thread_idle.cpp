#include "harness/thread_idle.hpp"

#include "harness/harness.hpp"
#include "harness/journal_persistence.hpp"
#include "harness/turn_state.hpp"

namespace zolk::harness {

Result<void> ensure_thread_idle(Harness& harness, std::string_view thread_id, model_defaults::Role role)
{
    ZOLK_TRY(check_thread_owner(harness, thread_id));
    if (thread_has_operation_in_flight(harness, thread_id))
        return std::unexpected(core_error_for_code("thread_busy"));
    bool changed = false;
    {
        auto defaults = harness.model_defaults.lock();
        auto const found = defaults->find(thread_id);
        if (found != defaults->end()) {
            // Only the role moves; a record that does not read keeps what it holds.
            if (auto record = model_defaults::record_from_json(found->second); record && record->role != role) {
                record->role = role;
                found->second = Json(model_defaults::record_to_json(*record));
                changed = true;
            }
        }
    }
    if (changed)
        return persist_harness_journal(harness);
    return {};
}

}  // namespace zolk::harness
