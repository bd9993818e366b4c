// The journal store: the harness's journal kept durable in `journal.sqlite3` in the core state folder.
// The harness opens one store when it is built, hands it a snapshot after every change, and the store
// writes only the rows, events and meta values that changed since its last successful write.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

#include "foundation/json.hpp"
#include "foundation/poisoning_mutex.hpp"
#include "foundation/result.hpp"
#include "journal_store/forward.hpp"
#include "sqlite/database.hpp"

namespace zolk::journal_store {

struct RowKey {
    std::int64_t part = 0;
    std::string key;

    bool operator==(RowKey const&) const = default;
};

struct RowKeyHash {
    std::size_t operator()(RowKey const& row) const noexcept;
};

// What the store last wrote successfully (or loaded at open): the differences of the next write are
// computed against it, so it must always match the committed database.
struct JournalWrittenState {
    std::optional<std::uint64_t> written_next_event;
    std::unordered_map<RowKey, std::uint64_t, RowKeyHash> written_rows;  // row → body hash
    std::set<std::uint64_t> written_event_ids;
    std::optional<bool> written_recovery_required;  // unset until the first write after opening no journal
};

struct OpenedJournalStore {
    std::unique_ptr<JournalStore> store;
    std::optional<Json> journal;  // absent when the database holds no journal
};

// Opens the store in the core state folder `folder`, setting an unusable database aside (as
// "journal.corrupt-<uuid>.sqlite3" with its companions) and bringing in a changed `journal.json`. `check`
// says whether a loaded or imported journal is acceptable. storage_error on any failure; the caller
// reports it as its own journal_recovery_required.
[[nodiscard]] Result<OpenedJournalStore> open_journal_store(std::filesystem::path const& folder,
                                                            JournalCheck const& check);

// Writes what changed between the last successful write and `snapshot`, in one transaction; nothing at
// all when nothing changed. storage_error when the write failed (the database keeps its previous content
// and the next write computes its differences against it); storage_busy when a lock was poisoned.
[[nodiscard]] Result<void> write_journal(JournalStore& store, Json const& snapshot);

// The ids of the events the store holds now. A persist needs the full body only of the events it does not
// hold: events are immutable once written.
[[nodiscard]] std::set<std::uint64_t> written_event_ids(JournalStore& store);

// Writes the compatibility copy `journal.json` in `folder` through `journal.tmp` and records its
// fingerprint, so the next open does not import it again. False when the file could not be written
// (`journal.json` is left as it was); the callers go on.
[[nodiscard]] bool write_journal_json(JournalStore& store, std::filesystem::path const& folder, Json const& journal);

// One per harness, shared by the threads that persist its journal. The connection is used only under the
// database lock and the written state only under the state lock; a write holds both from the difference
// computation to the state's replacement, so two writes never interleave.
class JournalStore {
public:
    JournalStore(sqlite::Database db, JournalWrittenState state);
    JournalStore(JournalStore const&) = delete;
    JournalStore& operator=(JournalStore const&) = delete;

private:
    friend Result<void> write_journal(JournalStore& store, Json const& snapshot);
    friend bool write_journal_json(JournalStore& store, std::filesystem::path const& folder, Json const& journal);
    friend std::set<std::uint64_t> written_event_ids(JournalStore& store);

    // Lock order: the database lock, then the state lock.
    PoisoningMutex<sqlite::Database> m_db;
    PoisoningMutex<JournalWrittenState> m_state;
};

}  // namespace zolk::journal_store
