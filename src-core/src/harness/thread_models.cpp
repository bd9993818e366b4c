#include "harness/thread_models.hpp"

#include "harness/harness.hpp"
#include "model_defaults/model_checks.hpp"

namespace zolk::harness {

using model_defaults::Choice;

void record_thread_model(Harness& harness, std::string_view thread_id, Json const& answer)
{
    auto choice = model_defaults::read_model_choice(answer);
    if (!choice)
        return;
    harness.engine_thread_models.lock()->insert_or_assign(std::string(thread_id), std::move(choice->model));
}

void set_thread_model_choice(Harness& harness, std::string_view thread_id, std::optional<Choice> choice)
{
    auto choices = harness.thread_model_choices.lock();
    if (choice) {
        choices->insert_or_assign(std::string(thread_id), std::move(*choice));
        return;
    }
    if (auto const it = choices->find(thread_id); it != choices->end())
        choices->erase(it);
}

std::optional<Choice> thread_model_choice(Harness& harness, std::string_view thread_id)
{
    auto choices = harness.thread_model_choices.lock();
    auto const it = choices->find(thread_id);
    if (it == choices->end())
        return std::nullopt;
    return it->second;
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
