// The order in which the core's locks may nest, written once. A lock may be taken while holding only locks that come
// before it in this table; two locks of one rank are never held together. Every plain lock of a harness part is a
// `RankedMutex` (ranked_mutex.hpp) carrying its rank, and test builds (ZOLK_CHECKED_BUILD) check each acquisition
// against the locks the thread already holds, aborting with both names on an out-of-order one; other builds keep
// only the rank and check nothing.
//
// Plain locks, outer first (each held briefly, never across a wait):
//
//   rank             owner                                   why it comes where it does
//   journal_write    harness JournalPersistence              a journal write copies every journaled table, one part
//                                                            at a time, under it
//   quiet_turns      harness QuietTurns                      a close of a quiet turn records its event, and a watch
//                                                            round reads the operations, under it
//   operations       harness Operations                      the sign-in flow and the readiness view read the login
//                                                            records and the event log inside it
//   login_records    harness Accounts                        read together with the engine state
//   event_log        harness EventLog                        an event's callback signal is filed with it, so the
//                                                            callback loop never sees an event without its signal
//   thread_registry  harness ThreadRegistry                  the innermost table of the engine-event path
//   models           harness Models
//   engine_program   harness EngineConnection                the readiness view reads the program under the
//                                                            operations lock
//   pending_requests harness EngineConnection
//   attached_tools   harness AttachedTools
//
// The ranks leave room between them: the service's locks join this table in a band of their own when they are
// ranked.
//
// Async locks (held across waits, so one coroutine may resume on another thread: documented here, not checked at
// run time), outer first: the harness's login lock; the subagent listing lock or the approval answer lock; the
// connect lock; the dispatch lock; the writer lock; the child lock. A holder of an async lock may take any plain
// lock; no plain lock is ever held while waiting for an async one.
#pragma once

#include <cstdint>
#include <string_view>

namespace zolk {

enum class LockRank : std::uint16_t {
    journal_write = 100,
    quiet_turns = 200,
    operations = 300,
    login_records = 400,
    event_log = 500,
    thread_registry = 600,
    models = 700,
    engine_program = 800,
    pending_requests = 810,
    attached_tools = 900,
};

// The rank's name as written in the table above.
[[nodiscard]] std::string_view lock_rank_name(LockRank rank);

namespace lock_order {

#if defined(ZOLK_CHECKED_BUILD)
// Before a blocking acquisition: aborts, naming both locks, when the thread holds a lock of this rank or a later one.
void check_acquire(LockRank rank);
// After any acquisition (a try-lock cannot deadlock, so it is recorded without the check).
void note_acquired(LockRank rank);
// After a release; locks may be released in any order.
void note_released(LockRank rank);
#else
inline void check_acquire(LockRank) {}
inline void note_acquired(LockRank) {}
inline void note_released(LockRank) {}
#endif

}  // namespace lock_order

}  // namespace zolk
