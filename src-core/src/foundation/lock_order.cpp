#include "foundation/lock_order.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>

namespace zolk {

std::string_view lock_rank_name(LockRank rank)
{
    switch (rank) {
    case LockRank::engine_event_sync: return "engine_event_sync";
    case LockRank::journal_write: return "journal_write";
    case LockRank::quiet_turns: return "quiet_turns";
    case LockRank::operations: return "operations";
    case LockRank::login_records: return "login_records";
    case LockRank::turn_records: return "turn_records";
    case LockRank::event_log: return "event_log";
    case LockRank::thread_registry: return "thread_registry";
    case LockRank::models: return "models";
    case LockRank::engine_program: return "engine_program";
    case LockRank::pending_requests: return "pending_requests";
    case LockRank::attached_tools: return "attached_tools";
    case LockRank::sync_outcome: return "sync_outcome";
    case LockRank::send_locks: return "send_locks";
    case LockRank::send_side_table: return "send_side_table";
    case LockRank::service_slot: return "service_slot";
    }
    return "unknown";
}

#if defined(ZOLK_CHECKED_BUILD)

namespace lock_order {

namespace {

// The ranks the thread holds, in acquisition order. The table is short, so nesting is never deep.
struct HeldRanks {
    std::array<LockRank, 16> ranks{};
    std::size_t count = 0;
};

thread_local HeldRanks t_held;

[[noreturn]] void fail(char const* what, LockRank wanted, LockRank held)
{
    auto const wanted_name = lock_rank_name(wanted);
    auto const held_name = lock_rank_name(held);
    std::fprintf(stderr, "lock order violated: %s %.*s while holding %.*s (see foundation/lock_order.hpp)\n", what,
                 static_cast<int>(wanted_name.size()), wanted_name.data(), static_cast<int>(held_name.size()),
                 held_name.data());
    std::fflush(stderr);
    std::abort();
}

}  // namespace

void check_acquire(LockRank rank)
{
    for (std::size_t i = 0; i < t_held.count; ++i) {
        if (t_held.ranks[i] >= rank)
            fail("taking", rank, t_held.ranks[i]);
    }
}

void note_acquired(LockRank rank)
{
    if (t_held.count == t_held.ranks.size())
        fail("nesting too deep at", rank, t_held.ranks[t_held.count - 1]);
    t_held.ranks[t_held.count++] = rank;
}

void note_released(LockRank rank)
{
    for (std::size_t i = t_held.count; i > 0; --i) {
        if (t_held.ranks[i - 1] != rank)
            continue;
        for (std::size_t j = i - 1; j + 1 < t_held.count; ++j)
            t_held.ranks[j] = t_held.ranks[j + 1];
        --t_held.count;
        return;
    }
}

}  // namespace lock_order

#endif

}  // namespace zolk
