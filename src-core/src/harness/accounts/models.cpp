#include "harness/accounts/models.hpp"

namespace zolk::harness {

void Models::restore_defaults(ModelDefaultsMap records) { m_tables.lock()->defaults = std::move(records); }

ModelDefaultsMap Models::defaults() { return m_tables.lock()->defaults; }

std::optional<Json> Models::default_record(std::string_view thread_id)
{
    auto tables = m_tables.lock();
    auto const found = tables->defaults.find(thread_id);
    if (found == tables->defaults.end())
        return std::nullopt;
    return found->second;
}

void Models::put_default_record(std::string_view thread_id, Json record)
{
    m_tables.lock()->defaults.insert_or_assign(std::string(thread_id), std::move(record));
}

bool Models::change_default_record(std::string_view thread_id, std::function<bool(Json&)> const& change)
{
    auto tables = m_tables.lock();
    auto const found = tables->defaults.find(thread_id);
    return found != tables->defaults.end() && change(found->second);
}

void Models::set_engine_model(std::string_view thread_id, std::string model)
{
    m_tables.lock()->engine_models.insert_or_assign(std::string(thread_id), std::move(model));
}

std::optional<std::string> Models::engine_model(std::string_view thread_id)
{
    auto tables = m_tables.lock();
    auto const found = tables->engine_models.find(thread_id);
    if (found == tables->engine_models.end())
        return std::nullopt;
    return found->second;
}

EngineThreadModels Models::engine_models() { return m_tables.lock()->engine_models; }

void Models::set_choice(std::string_view thread_id, std::optional<model_defaults::Choice> choice)
{
    auto tables = m_tables.lock();
    if (choice) {
        tables->choices.insert_or_assign(std::string(thread_id), std::move(*choice));
        return;
    }
    if (auto const found = tables->choices.find(thread_id); found != tables->choices.end())
        tables->choices.erase(found);
}

std::optional<model_defaults::Choice> Models::choice(std::string_view thread_id)
{
    auto tables = m_tables.lock();
    auto const found = tables->choices.find(thread_id);
    if (found == tables->choices.end())
        return std::nullopt;
    return found->second;
}

ThreadModelChoices Models::choices() { return m_tables.lock()->choices; }

}  // namespace zolk::harness
