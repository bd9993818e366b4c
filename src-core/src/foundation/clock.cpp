#include "foundation/clock.hpp"

#include <ctime>

namespace zolk {

namespace {

class SystemClock final : public Clock {
public:
    std::int64_t now_unix_ms() const override { return zolk::now_unix_ms(); }
    double now_unix_secs() const override { return zolk::unix_now_secs(); }
};

// Reads CLOCK_REALTIME directly: whole seconds and nanoseconds, as the stored values are defined.
bool read_realtime(timespec& ts) { return ::clock_gettime(CLOCK_REALTIME, &ts) == 0 && ts.tv_sec >= 0; }

}  // namespace

Clock const& system_clock()
{
    static SystemClock const clock;
    return clock;
}

std::int64_t now_unix_ms()
{
    timespec ts{};
    if (!read_realtime(ts))
        return 0;
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

double unix_now_secs()
{
    timespec ts{};
    if (!read_realtime(ts))
        return 0.0;
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

}  // namespace zolk
