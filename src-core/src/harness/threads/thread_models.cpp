#include "harness/threads/thread_models.hpp"

#include "harness/harness.hpp"
#include "model_defaults/model_checks.hpp"

namespace zolk::harness {

using model_defaults::Choice;

void record_thread_model(Harness& harness, std::string_view thread_id, Json const& answer)
{
    auto choice = model_defaults::read_model_choice(answer);
    if (!choice)
        return;
    harness.models().set_engine_model(thread_id, std::move(choice->model));
}

void set_thread_model_choice(Harness& harness, std::string_view thread_id, std::optional<Choice> choice)
{
    harness.models().set_choice(thread_id, std::move(choice));
}

std::optional<Choice> thread_model_choice(Harness& harness, std::string_view thread_id)
{
    return harness.models().choice(thread_id);
}

std::optional<model_defaults::Record> copy_choice_record(Harness& harness, std::string_view thread_id)
{
    auto const found = harness.models().default_record(thread_id);
    if (!found)
        return std::nullopt;
    return model_defaults::record_from_json(*found);
}

void store_choice_record(Harness& harness, std::string_view thread_id, model_defaults::Record const& record)
{
    Json value(model_defaults::record_to_json(record));
    harness.models().put_default_record(thread_id, std::move(value));
}

}  // namespace zolk::harness
