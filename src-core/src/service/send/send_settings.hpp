// The waits of the send path, in one place so tests can shorten them.
#pragma once

#include <chrono>
#include <cstdint>

namespace zolk::service {

struct SendWaits {
    // Between two looks at a chat that is still finishing its previous turn.
    std::chrono::milliseconds poll{50};
    // The longest wait for the thread's open operation to settle.
    std::chrono::milliseconds idle_limit{10'000};
    // The engine event syncs made at most after that wait, while the chat still shows as busy.
    std::uint32_t sync_passes = 40;
};

}  // namespace zolk::service
