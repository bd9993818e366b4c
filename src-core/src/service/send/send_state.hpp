// What the service keeps for sending: the per-key send locks, the side tables that carry a send's origin and voice
// mark to its turn, and the send path's waits. Any thread may call it; the lock of the key map is held only to find
// or create one key's lock, and each side table has its own.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "async/forward.hpp"
#include "foundation/ranked_mutex.hpp"
#include "service/send/send_settings.hpp"
#include "service/send/send_side_tables.hpp"

namespace zolk::service {

class SendState {
public:
    SendState() = default;
    SendState(SendState const&) = delete;
    SendState& operator=(SendState const&) = delete;

    // The lock of one send key, created on first use. A chat's id is its key: the fast send holds the chat's lock
    // from the recording of a message until its turn has started or failed, so the chat's sends go one at a time.
    [[nodiscard]] std::shared_ptr<async::AsyncMutex> send_lock(std::string_view key);

    // Each send's origin and voice mark, kept for its turn.
    [[nodiscard]] SendSideTables& side_tables() { return m_side_tables; }

    // The send path's waits. Set before the first send (tests shorten them) and only read after it.
    [[nodiscard]] SendWaits const& waits() const { return m_waits; }
    void set_waits(SendWaits waits) { m_waits = waits; }

private:
    RankedGuarded<std::map<std::string, std::shared_ptr<async::AsyncMutex>, std::less<>>> m_send_locks{
        LockRank::send_locks};
    SendSideTables m_side_tables;
    SendWaits m_waits;
};

}  // namespace zolk::service
