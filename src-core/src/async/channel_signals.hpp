// What a receive answers besides a value: the subscriber fell behind, the sending side is gone, or the deadline
// passed first.
#pragma once

#include <cstdint>

namespace zolk::async {

// The subscriber fell more than the channel's capacity behind: `missed` values were dropped for it, and its next
// receive starts from the oldest value still held.
struct Lagged {
    std::uint64_t missed = 0;

    bool operator==(Lagged const&) const = default;
};

// The sending side is gone and nothing is left to take.
struct Closed {
    bool operator==(Closed const&) const = default;
};

// The deadline passed before anything arrived.
struct TimedOut {
    bool operator==(TimedOut const&) const = default;
};

}  // namespace zolk::async
