#include "app_store/store_copy_thread.hpp"

#include <chrono>
#include <optional>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "app_store/store_backups.hpp"
#include "debug_log/debug_log.hpp"

namespace zolk::app_store {

namespace fs = std::filesystem;

namespace {

// Two steps below normal, like the lowest thread priority of the desktop systems.
constexpr int kLowerPrioritySteps = 2;

// base/.zolk-runtime/core/app.sqlite3 → base.
std::optional<fs::path> data_folder_of(fs::path const& database_path)
{
    fs::path folder = database_path;
    for (int level = 0; level < 3; ++level) {
        if (!folder.has_parent_path() || folder.parent_path() == folder)
            return std::nullopt;
        folder = folder.parent_path();
    }
    if (folder.empty())
        return std::nullopt;
    return folder;
}

// Lowers this thread's scheduling priority for its lifetime; failures to change it are ignored.
class LowPriorityScope {
public:
    LowPriorityScope() : m_tid(static_cast<id_t>(::syscall(SYS_gettid)))
    {
        errno = 0;
        int const current = ::getpriority(PRIO_PROCESS, m_tid);
        if (errno != 0)
            return;
        m_previous = current;
        (void)::setpriority(PRIO_PROCESS, m_tid, current + kLowerPrioritySteps);
    }
    LowPriorityScope(LowPriorityScope const&) = delete;
    LowPriorityScope& operator=(LowPriorityScope const&) = delete;
    ~LowPriorityScope()
    {
        if (m_previous)
            (void)::setpriority(PRIO_PROCESS, m_tid, *m_previous);
    }

private:
    id_t m_tid;
    std::optional<int> m_previous;
};

}  // namespace

bool run_daily_store_copy(fs::path const& database_path)
{
    auto const started = std::chrono::steady_clock::now();
    auto const data_folder = data_folder_of(database_path);
    auto const copy = daily_store_copy(database_path);
    if (!data_folder)
        return copy.has_value();

    if (!copy) {
        debug_log::append_debug_log(
            *data_folder, Json{{"source", "core"}, {"event", "store.copy"}, {"level", "warn"}, {"code", copy.error().code}});
        return false;
    }
    if (*copy) {
        auto const ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        std::error_code ec;
        auto const bytes = fs::file_size(**copy, ec);
        debug_log::append_debug_log(*data_folder, Json{{"source", "core"},
                                                       {"event", "store.copy"},
                                                       {"level", "info"},
                                                       {"ms", ms.count()},
                                                       {"mb", ec ? 0 : bytes / 1'000'000}});
    }
    return true;
}

std::jthread start_store_copy_thread(fs::path database_path)
{
    return std::jthread([path = std::move(database_path)] {
        ::pthread_setname_np(::pthread_self(), "zolk-store-copy");
        LowPriorityScope const low_priority;
        (void)run_daily_store_copy(path);
    });
}

}  // namespace zolk::app_store
