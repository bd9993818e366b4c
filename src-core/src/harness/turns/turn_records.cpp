#include "harness/turns/turn_records.hpp"

#include <algorithm>

namespace zolk::harness {

void TurnRecords::set_background_tasks(std::string_view thread_id, Json const& tasks)
{
    auto tables = m_tables.lock();
    if (tasks.empty()) {
        if (auto const found = tables->background_tasks.find(thread_id); found != tables->background_tasks.end())
            tables->background_tasks.erase(found);
    } else {
        tables->background_tasks.insert_or_assign(std::string(thread_id), tasks);
    }
}

std::optional<Json> TurnRecords::background_tasks_of(std::string_view thread_id)
{
    auto tables = m_tables.lock();
    auto const found = tables->background_tasks.find(thread_id);
    if (found == tables->background_tasks.end())
        return std::nullopt;
    return found->second;
}

ReportedBackgroundTasks TurnRecords::background_tasks() { return m_tables.lock()->background_tasks; }

bool TurnRecords::any_background_tasks() { return !m_tables.lock()->background_tasks.empty(); }

void TurnRecords::clear_background_tasks() { m_tables.lock()->background_tasks.clear(); }

void TurnRecords::set_goal_thread(std::string_view thread_id, bool on)
{
    auto tables = m_tables.lock();
    auto& goals = tables->goal_threads;
    if (on)
        goals.emplace(thread_id);
    else if (auto const found = goals.find(thread_id); found != goals.end())
        goals.erase(found);
}

bool TurnRecords::has_goal(std::string_view thread_id) { return m_tables.lock()->goal_threads.contains(thread_id); }

bool TurnRecords::remember_steer_id(std::string const& id, std::size_t bound)
{
    auto tables = m_tables.lock();
    if (!tables->steer_ids.insert(id).second)
        return false;
    tables->steer_order.push_back(id);
    while (tables->steer_order.size() > bound) {
        tables->steer_ids.erase(tables->steer_order.front());
        tables->steer_order.pop_front();
    }
    return true;
}

void TurnRecords::forget_steer_id(std::string const& id)
{
    auto tables = m_tables.lock();
    if (tables->steer_ids.erase(id) == 0)
        return;
    auto& order = tables->steer_order;
    if (auto found = std::find(order.begin(), order.end(), id); found != order.end())
        order.erase(found);
}

std::size_t TurnRecords::steer_id_count() { return m_tables.lock()->steer_ids.size(); }

}  // namespace zolk::harness
