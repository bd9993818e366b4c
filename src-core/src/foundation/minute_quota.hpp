// A count of admissions per clock minute: at most `limit` in one minute, the count starting again when the minute
// changes. Thread-safe; used to keep the interface's log and friction lines from flooding their files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace zolk {

class MinuteQuota {
public:
    explicit MinuteQuota(std::size_t limit) : m_limit(limit) {}

    // True when one more admission fits the minute of `now_ms` (milliseconds since 1970 UTC), and counts it.
    bool admit(std::int64_t now_ms)
    {
        std::int64_t const minute = now_ms / 1000 / 60;
        std::lock_guard lock(m_mutex);
        if (minute != m_minute) {
            m_minute = minute;
            m_count = 0;
        }
        if (m_count >= m_limit)
            return false;
        ++m_count;
        return true;
    }

    void reset()
    {
        std::lock_guard lock(m_mutex);
        m_minute = 0;
        m_count = 0;
    }

private:
    std::size_t const m_limit;
    std::mutex m_mutex;
    std::int64_t m_minute = 0;
    std::size_t m_count = 0;
};

}  // namespace zolk
