// Writing the harness's journaled tables back to the journal store: at once after a change, or coalesced by the
// persistence thread for changes that come in bursts (the engine reader's dispatch only marks its changes).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include <boost/asio/awaitable.hpp>

#include "foundation/json.hpp"
#include "foundation/ranked_mutex.hpp"
#include "foundation/result.hpp"
#include "journal_store/forward.hpp"

namespace zolk::harness {

class Harness;

// Owns the journal store, the lock that serialises writes to it (rank journal_write: a write copies every
// journaled table, one part at a time, under it), the count of writes, the mark that a change waits to be written,
// and the persistence thread ("zolk-journal"). The thread starts with the first mark, wakes once per persist
// interval, writes the journal when it is marked and holds its harness only weakly; it is stopped and joined when
// the part goes. Used from any thread; a write blocks its caller for the store's transaction.
class JournalPersistence {
public:
    // The snapshot of the tables, given the ids of the events the store already holds.
    using Snapshot = std::function<Json(std::set<std::uint64_t> const& held_event_ids)>;

    JournalPersistence(std::unique_ptr<journal_store::JournalStore> store, std::chrono::milliseconds interval);
    JournalPersistence(JournalPersistence const&) = delete;
    JournalPersistence& operator=(JournalPersistence const&) = delete;
    ~JournalPersistence();

    // Clears the mark and writes the snapshot under the journal lock; only what changed reaches the store (which
    // keeps its previous content when the write fails). Errors: storage_error, storage_busy (from the store).
    [[nodiscard]] Result<void> write(Snapshot const& snapshot);
    // Writes the compatibility copy journal.json into `folder`; false when it could not be written.
    bool write_compatibility_copy(std::filesystem::path const& folder, Json const& journal);

    // Marks a change to write and starts the persistence thread for `owner` once.
    void mark_dirty(std::weak_ptr<Harness> owner);
    [[nodiscard]] bool dirty() const { return m_dirty.load(); }
    // The number of writes finished so far, whether they succeeded or not.
    [[nodiscard]] std::uint64_t revision() const { return m_revision.load(); }

private:
    std::unique_ptr<journal_store::JournalStore> m_store;
    std::chrono::milliseconds const m_interval;
    RankedMutex m_lock{LockRank::journal_write};
    std::atomic<std::uint64_t> m_revision{0};
    std::atomic<bool> m_dirty{false};
    std::once_flag m_started;
    std::jthread m_thread;  // last: stopped and joined first
};

// The journal value of the harness's current tables (each copied under its own lock, one at a time).
[[nodiscard]] Json harness_journal_snapshot(Harness& harness);

// Writes the snapshot; only what changed reaches the store. On failure the tables keep the change and the journal
// stays marked dirty, so the persistence thread writes it again. Call with no harness lock held. For callers that
// answer only once their change is durable.
// Errors: storage_error (409).
[[nodiscard]] Result<void> persist_harness_journal(Harness& harness);

// persist_harness_journal for a coroutine: on the blocking pool (async/blocking_work.hpp), never on an io thread.
// Errors: storage_error (409).
[[nodiscard]] boost::asio::awaitable<Result<void>> persist_journal_off_io(Harness& harness);

// Asks for a persist within one round of the persistence thread, which starts with the first call. For changes
// whose writer does not wait for the disk (the engine reader's dispatch, event appends).
void mark_journal_dirty(Harness& harness);

// At service start: makes new events take ids above every event the application store already applied, then
// writes the compatibility copy journal.json.
void prime_harness_journal(Harness& harness, std::uint64_t applied_event_id);

}  // namespace zolk::harness
