// The harness's records about turns that are not operations: the background tasks the engine reported per thread,
// the threads whose goal the engine keeps as a native goal, and the client message ids of recent steers; all in
// memory only, under one lock (rank turn_records, after the operations lock: the busy check reads the reported
// tasks with the engine state held). The async approval answer lock is held by one answer to an engine approval
// request from before its lookup until its answer was written or refused, so answers run one at a time. Used from
// any thread; only the approval answer lock is held across waits.
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "async/async_mutex.hpp"
#include "foundation/json.hpp"
#include "foundation/ranked_mutex.hpp"

namespace zolk::harness {

// thread id -> the tasks array of the engine's last report; a thread whose report was empty has no entry.
using ReportedBackgroundTasks = std::map<std::string, Json, std::less<>>;

class TurnRecords {
public:
    TurnRecords() = default;
    TurnRecords(TurnRecords const&) = delete;
    TurnRecords& operator=(TurnRecords const&) = delete;

    // --- Background tasks the engine reported. ---

    // Keeps the thread's latest report; an empty array forgets the thread.
    void set_background_tasks(std::string_view thread_id, Json const& tasks);
    [[nodiscard]] std::optional<Json> background_tasks_of(std::string_view thread_id);
    [[nodiscard]] ReportedBackgroundTasks background_tasks();
    [[nodiscard]] bool any_background_tasks();
    void clear_background_tasks();

    // --- Native goals. ---

    void set_goal_thread(std::string_view thread_id, bool on);
    [[nodiscard]] bool has_goal(std::string_view thread_id);

    // --- Steers. ---

    // Inserts the id; false when it was there already. Past `bound` the oldest ids are forgotten one by one, never
    // the whole set: an id still recent enough to be retried must keep answering "duplicate".
    bool remember_steer_id(std::string const& id, std::size_t bound);
    void forget_steer_id(std::string const& id);
    [[nodiscard]] std::size_t steer_id_count();

    [[nodiscard]] async::AsyncMutex& approval_answer_lock() { return m_approval_answer_lock; }

private:
    struct Tables {
        ReportedBackgroundTasks background_tasks;
        std::set<std::string, std::less<>> goal_threads;
        // The steer ids: `steer_ids` for the lookup, `steer_order` oldest first for forgetting the oldest.
        std::set<std::string, std::less<>> steer_ids;
        std::deque<std::string> steer_order;
    };

    RankedGuarded<Tables> m_tables{LockRank::turn_records};
    async::AsyncMutex m_approval_answer_lock;
};

}  // namespace zolk::harness
