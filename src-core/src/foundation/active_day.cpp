#include "foundation/active_day.hpp"

#include <atomic>
#include <ctime>

namespace zolk {

namespace {

std::atomic<std::int64_t> g_active_day{-1};

// Days since 1970-01-01 of the local calendar date now (civil-from-days inverse, Howard Hinnant's algorithm).
std::int64_t local_day_count()
{
    std::time_t const now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::int64_t year = local.tm_year + 1900;
    std::int64_t const month = local.tm_mon + 1;
    std::int64_t const day = local.tm_mday;
    year -= month <= 2 ? 1 : 0;
    std::int64_t const era = (year >= 0 ? year : year - 399) / 400;
    std::int64_t const year_of_era = year - era * 400;
    std::int64_t const day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    std::int64_t const day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

}  // namespace

bool mark_active_day()
{
    std::int64_t const today = local_day_count();
    return g_active_day.exchange(today) != today;
}

std::int64_t last_active_day() { return g_active_day.load(); }

}  // namespace zolk
