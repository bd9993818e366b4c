// The order in which the core's locks may nest, written once. A lock may be taken while holding only locks that come
// before it in this table; two locks of one rank are never held together. Every plain lock of a harness part is a
// `RankedMutex` (ranked_mutex.hpp) carrying its rank, and test builds (ZOLK_CHECKED_BUILD) check each acquisition
// against the locks the thread already holds, aborting with both names on an out-of-order one; other builds keep
// only the rank and check nothing.
//
// Plain locks, outer first (each held briefly, never across a wait):
//
//   rank             owner                                   why it comes where it does
//   engine_event_sync service EngineSyncState               held for a whole engine event sync, which reads the
//                                                            harness's event log and engine state and writes the
//                                                            store under it, so it comes before every harness lock
//   journal_write    harness JournalPersistence              a journal write copies every journaled table, one part
//                                                            at a time, under it
//   quiet_turns      harness QuietTurns                      a close of a quiet turn records its event, and a watch
//                                                            round reads the operations, under it
//   operations       harness Operations                      the sign-in flow and the readiness view read the login
//                                                            records and the event log inside it
//   login_records    harness Accounts                        read together with the engine state
//   turn_records     harness TurnRecords                     the busy check reads the reported background tasks
//                                                            with the engine state held
//   event_log        harness EventLog                        an event's callback signal is filed with it, so the
//                                                            callback loop never sees an event without its signal
//   thread_registry  harness ThreadRegistry                  the innermost table of the engine-event path
//   models           harness Models
//   engine_program   harness EngineConnection                the readiness view reads the program under the
//                                                            operations lock
//   pending_requests harness EngineConnection
//   attached_tools   harness AttachedTools
//
// The service's short locks, after every harness lock: each guards one value and is held only to copy, compare or
// replace it, so it may be taken while anything above is held and no lock is ever taken under it. They never nest
// with one another; each has its own rank only so that a report names it.
//
//   sync_outcome     service EngineSyncState                 the last finished sync's outcome, copied out before
//                                                            the harness's fingerprint is compared with it
//   send_locks       service SendState                       only to find or create one send key's async lock
//   send_side_table  service SendState (origins, voice)      one put or take
//   service_slot     service late-bound slots                one copy or replacement of a slot (the memory and
//                                                            routines runtimes, the browser tools, the updater
//                                                            host, the installed version)
//
// The ranks leave room between them: the engine event sync sits in the band before the harness (0-99) and the
// service's short locks in the band after it (1000-1999), so either side can take new locks without renumbering.
//
// Async locks (held across waits, so one coroutine may resume on another thread: documented here, not checked at
// run time), outer first: the harness's login lock (Accounts); the subagent listing lock (ThreadRegistry) or the
// approval answer lock (TurnRecords); the connect lock; the dispatch lock; the writer lock; the child lock. A holder
// of an async lock may take any plain lock; no plain lock is ever held while waiting for an async one.
#pragma once

#include <cstdint>
#include <string_view>

namespace zolk {

enum class LockRank : std::uint16_t {
    engine_event_sync = 50,
    journal_write = 100,
    quiet_turns = 200,
    operations = 300,
    login_records = 400,
    turn_records = 450,
    event_log = 500,
    thread_registry = 600,
    models = 700,
    engine_program = 800,
    pending_requests = 810,
    attached_tools = 900,
    sync_outcome = 1000,
    send_locks = 1010,
    send_side_table = 1020,
    service_slot = 1030,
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
