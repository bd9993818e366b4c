// Wall-clock time for stored values. Anything that stamps or waits takes a Clock so tests can set time.
#pragma once

#include <atomic>
#include <cstdint>

namespace zolk {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since 1970-01-01 UTC; 0 when the clock reads earlier.
    [[nodiscard]] virtual std::int64_t now_unix_ms() const = 0;
    // Seconds since 1970 as a float (the store's REAL columns); 0 when the clock reads earlier.
    [[nodiscard]] virtual double now_unix_secs() const = 0;
};

// The system's real-time clock.
[[nodiscard]] Clock const& system_clock();

[[nodiscard]] std::int64_t now_unix_ms();
[[nodiscard]] double unix_now_secs();

// A clock that reads what it was set to; for tests and replays.
class ManualClock final : public Clock {
public:
    explicit ManualClock(std::int64_t unix_ms = 0) : m_ms(unix_ms) {}
    [[nodiscard]] std::int64_t now_unix_ms() const override { return m_ms.load(); }
    [[nodiscard]] double now_unix_secs() const override { return static_cast<double>(m_ms.load()) / 1000.0; }
    void set_unix_ms(std::int64_t ms) { m_ms.store(ms); }
    void advance_ms(std::int64_t ms) { m_ms.fetch_add(ms); }

private:
    std::atomic<std::int64_t> m_ms;
};

}  // namespace zolk
