#include "service/sync/engine_sync_state.hpp"

#include <utility>

namespace zolk::service {

EngineSyncState::Pass::Pass(EngineSyncState& state, std::uint64_t number)
    : m_state(&state), m_lock(state.m_lock, std::adopt_lock), m_number(number)
{
}

void EngineSyncState::Pass::finish_unchanged() { m_state->m_completed.store(m_number + 1); }

void EngineSyncState::Pass::finish(SyncState outcome)
{
    m_state->m_outcome.exchange(std::move(outcome));
    m_state->m_completed.store(m_number + 1);
}

std::optional<EngineSyncState::Pass> EngineSyncState::begin_pass()
{
    std::uint64_t const requested = m_requested.load();
    std::unique_lock lock(m_lock);
    if (m_completed.load() > requested)
        return std::nullopt;
    std::uint64_t const number = m_requested.fetch_add(1);
    lock.release();
    return Pass(*this, number);
}

}  // namespace zolk::service
