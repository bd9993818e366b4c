#include "harness/thread_registry.hpp"

#include "harness/harness.hpp"

namespace zolk::harness {

std::optional<std::string> registered_thread_folder(Harness& harness, std::string_view thread_id)
{
    auto threads = harness.threads.lock();
    auto const found = threads->find(thread_id);
    if (found == threads->end())
        return std::nullopt;
    return found->second;
}

bool thread_has_operation_in_flight(Harness& harness, std::string_view thread_id)
{
    auto state = harness.state.lock();
    for (auto const& [key, operation] : state->operations) {
        if (operation.thread_id == thread_id && engine_state::is_open(operation.state))
            return true;
    }
    return false;
}

std::optional<model_defaults::Record> copy_choice_record(Harness& harness, std::string_view thread_id)
{
    auto defaults = harness.model_defaults.lock();
    auto const found = defaults->find(thread_id);
    if (found == defaults->end())
        return std::nullopt;
    return model_defaults::record_from_json(found->second);
}

void store_choice_record(Harness& harness, std::string_view thread_id, model_defaults::Record const& record)
{
    Json value(model_defaults::record_to_json(record));
    auto defaults = harness.model_defaults.lock();
    defaults->insert_or_assign(std::string(thread_id), std::move(value));
}

}  // namespace zolk::harness
