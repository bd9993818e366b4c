#include "service/send/send_state.hpp"

#include "async/async_mutex.hpp"

namespace zolk::service {

std::shared_ptr<async::AsyncMutex> SendState::send_lock(std::string_view key)
{
    auto locks = m_send_locks.lock();
    auto found = locks->find(key);
    if (found == locks->end())
        found = locks->emplace(std::string(key), std::make_shared<async::AsyncMutex>()).first;
    return found->second;
}

}  // namespace zolk::service
