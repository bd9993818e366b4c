#include "service/send/send_side_tables.hpp"

#include "async/async_mutex.hpp"
#include "service/send/send_state.hpp"
#include "service/service.hpp"

namespace zolk::service {

void RecentOperationTable::put(std::string_view operation_id, std::string value)
{
    std::lock_guard lock(m_mutex);
    if (auto found = m_entries.find(operation_id); found != m_entries.end()) {
        found->second.value = std::move(value);
        m_order.splice(m_order.end(), m_order, found->second.position);
        return;
    }
    if (m_capacity == 0)
        return;
    while (m_entries.size() >= m_capacity) {
        m_entries.erase(m_order.front());
        m_order.pop_front();
    }
    auto position = m_order.emplace(m_order.end(), operation_id);
    m_entries.emplace(std::string(operation_id), Entry{std::move(value), position});
}

std::optional<std::string> RecentOperationTable::take(std::string_view operation_id)
{
    std::lock_guard lock(m_mutex);
    auto found = m_entries.find(operation_id);
    if (found == m_entries.end())
        return std::nullopt;
    std::string value = std::move(found->second.value);
    m_order.erase(found->second.position);
    m_entries.erase(found);
    return value;
}

std::size_t RecentOperationTable::size()
{
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

void remember_operation_origin(Service& service, std::string_view operation_id, std::string_view origin)
{
    service.sending().side_tables().origins.put(operation_id, std::string(origin));
}

std::optional<std::string> take_message_origin(Service& service, std::string_view operation_id)
{
    return service.sending().side_tables().origins.take(operation_id);
}

void remember_voice_operation(Service& service, std::string_view operation_id)
{
    service.sending().side_tables().voice.put(operation_id, std::string());
}

bool take_voice_operation(Service& service, std::string_view operation_id)
{
    return service.sending().side_tables().voice.take(operation_id).has_value();
}

}  // namespace zolk::service
