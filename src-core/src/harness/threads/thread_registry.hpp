// The profile's engine threads as the harness keeps them: which threads belong to the profile and in which workspace
// folder each runs, the engine's native subagent threads filed under their roots, and the callback signals the
// engine-event path leaves for the subagent callback loop.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "async/async_mutex.hpp"
#include "foundation/json.hpp"
#include "foundation/ranked_mutex.hpp"
#include "foundation/result.hpp"
#include "subagents/subagent_record.hpp"

namespace zolk::harness {

// thread id -> workspace folder; its keys are the profile's threads.
using ThreadFolders = std::map<std::string, std::string, std::less<>>;
// "<thread id>:<turn id>:<kind>" -> the harness event that left the signal.
using CallbackSignals = std::map<std::string, Json, std::less<>>;

// A thread resumed lately: the resume stamp it was resumed under and when (monotonic).
struct HotThread {
    std::string stamp;
    std::chrono::steady_clock::time_point last_resumed;
};
using HotThreads = std::map<std::string, HotThread, std::less<>>;

// A running turn of a native subagent.
struct SubagentTurn {
    std::string thread;
    std::string turn;
};

// Owns, under one lock (rank thread_registry), the thread -> folder map, the subagent records, the callback signals and
// the threads resumed lately (in memory only), so registering a thread, adopting a subagent (check and write) and
// filing a signal against a record are each one step no reader sees half done. Threads are only ever added. Any
// thread; never waits. The async `listing_lock` is held by a root's subagent listing across its engine requests.
class ThreadRegistry {
public:
    ThreadRegistry() = default;
    ThreadRegistry(ThreadRegistry const&) = delete;
    ThreadRegistry& operator=(ThreadRegistry const&) = delete;

    // Replaces every table with what the journal held.
    void restore(ThreadFolders threads, subagents::SubagentTable subagents, CallbackSignals signals);

    // --- Threads of the profile. ---

    // Makes the thread the profile's, in `folder` (replacing an earlier folder).
    void register_thread(std::string_view thread_id, std::string folder);
    [[nodiscard]] bool contains(std::string_view thread_id);
    // The thread's workspace folder; nothing when the thread is not the profile's.
    [[nodiscard]] std::optional<std::string> folder_of(std::string_view thread_id);
    // A copy of the whole map.
    [[nodiscard]] ThreadFolders thread_folders();

    // --- Native subagents. ---

    // Adopts the thread the engine reports as a native subagent: builds its record (subagent_from_thread) against the
    // known roots (threads of the profile that are not subagents) and the records, checks its `cwd` (an absolute path
    // to an existing folder, resolved) against the folder recorded for the thread, if any, and registers the thread
    // in the resolved folder with its record (replacing an earlier one). Check and write hold the lock throughout.
    // Never writes the journal (the caller does). A refusal changes nothing.
    // Errors: subagent_scope_denied (the record's refusals; a folder other than the recorded one),
    // subagent_workspace_unavailable (no usable `cwd`).
    [[nodiscard]] Result<void> adopt_subagent(Json const& thread);

    // Files a subagent record as it stands (replacing an earlier one) and registers its thread in `folder`, in one
    // step: a record read back from elsewhere rather than adopted from the engine's report.
    void put_subagent(subagents::Subagent record, std::string folder);

    [[nodiscard]] bool is_subagent(std::string_view thread_id);
    [[nodiscard]] std::optional<subagents::Subagent> subagent(std::string_view thread_id);
    [[nodiscard]] subagents::SubagentTable subagents();
    // The distinct roots of the subagents whose status is "unknown", in ascending byte order.
    [[nodiscard]] std::vector<std::string> unknown_subagent_roots();
    // The root's subagents working on a turn ("working", "stopping" or "unknown" with a turn), by thread id.
    [[nodiscard]] std::vector<SubagentTurn> live_subagent_turns(std::string_view root);

    // Applies a thread or turn notification to the thread's record (subagent_status_from_event); answers whether the
    // thread is a native subagent.
    bool note_subagent_event(std::string_view thread_id, std::string_view method, Json const& params);
    // The thread is a subagent working on `turn_id`: its current turn is that one and its status is live.
    [[nodiscard]] bool subagent_turn_active(std::string_view thread_id, std::string_view turn_id);
    // Some subagent may still be working for its parent ("working", "unknown" or "stopping").
    [[nodiscard]] bool any_subagent_running();
    // After the engine connection is lost: the working, stopping and unknown ones become "unknown".
    void mark_running_subagents_unknown();
    // At shutdown: the working, stopping and unknown ones become "interrupted".
    void interrupt_running_subagents();
    // Marks the subagent's turn as being stopped (stop requested, "stopping") when it is a live turn of a subagent of
    // the root; false otherwise, changing nothing.
    bool mark_subagent_stopping(std::string_view root, std::string_view thread_id, std::string_view turn_id);
    // Sets the recorded subagent's status; nothing for a thread without a record.
    void set_subagent_status(std::string_view thread_id, std::string status);

    // --- Callback signals. ---

    // Files a copy of the recorded harness event under its signal key (subagents::callback_signal_key, read against
    // the thread's record), replacing an earlier one of that key; an event of no kind leaves nothing. Runs under the
    // event log's lock as the event is appended. Does not write the journal.
    void file_callback_signal(Json const& event);
    // The signals in ascending order of their `id` (one that is not a signed 64-bit integer counts as 0); equal ids
    // keep their key order.
    [[nodiscard]] std::vector<Json> callback_signals();
    // Drops the signals whose `id` is at or below `through`, or is not a signed 64-bit integer; answers how many.
    std::size_t clear_callback_signals(std::int64_t through);

    // --- Threads resumed lately. ---

    // When the thread was resumed under `stamp` less than `window` before `now`, counts it resumed again at `now`
    // and answers true; false otherwise, changing nothing.
    bool touch_hot_thread(std::string_view thread_id, std::string_view stamp, std::chrono::steady_clock::time_point now,
                          std::chrono::steady_clock::duration window);
    void put_hot_thread(std::string_view thread_id, HotThread hot);
    void forget_hot_thread(std::string_view thread_id);
    [[nodiscard]] std::optional<HotThread> hot_thread(std::string_view thread_id);
    [[nodiscard]] HotThreads hot_threads();

    // --- Journal. ---

    // The journal's `threads`, `subagents` and `callback_signals` objects, copied under one hold.
    struct JournalTables {
        Json threads;
        Json subagents;
        Json callback_signals;
    };
    [[nodiscard]] JournalTables journal_tables();

    [[nodiscard]] async::AsyncMutex& listing_lock() { return m_listing_lock; }

private:
    struct Tables {
        ThreadFolders threads;
        subagents::SubagentTable subagents;
        CallbackSignals signals;
        HotThreads hot;
    };

    RankedGuarded<Tables> m_tables{LockRank::thread_registry};
    async::AsyncMutex m_listing_lock;
};

}  // namespace zolk::harness
