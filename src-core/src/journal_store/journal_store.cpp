#include "journal_store/journal_store.hpp"

#include <algorithm>
#include <iterator>
#include <sys/stat.h>
#include <vector>

#include "foundation/state_file.hpp"
#include "foundation/uuid.hpp"
#include "journal_store/journal_database.hpp"
#include "journal_store/journal_import.hpp"
#include "journal_store/journal_rows.hpp"
#include "sqlite/transaction.hpp"

namespace zolk::journal_store {

namespace fs = std::filesystem;

namespace {

// The compatibility copy's event counter runs well ahead of the journal's, so that an older reader of
// journal.json never hands out an id the store already used.
constexpr std::uint64_t kCopyNextEventLead = 10'000'000;

using RowHashes = std::unordered_map<RowKey, std::uint64_t, RowKeyHash>;

struct RowUpsert {
    std::int64_t part;
    std::string key;
    std::string body;
};

struct EventInsert {
    std::uint64_t id;
    Json const* event;
};

// Everything one write changes, computed against the written state before the database is touched.
struct JournalChanges {
    RowHashes rows;  // the new written_rows
    std::vector<RowUpsert> upserts;
    std::vector<RowKey const*> deletes;  // keys of the old written_rows
    std::set<std::uint64_t> event_ids;   // the new written_event_ids
    std::vector<EventInsert> event_inserts;
    std::vector<std::uint64_t> event_deletes;  // ascending
    std::optional<std::uint64_t> next_event;
    bool recovery_required = false;
    bool meta_changed = false;

    [[nodiscard]] bool empty() const
    {
        return upserts.empty() && deletes.empty() && event_inserts.empty() && event_deletes.empty() && !meta_changed;
    }
};

JournalChanges changes_since(JournalWrittenState const& written, Json const& snapshot)
{
    JournalChanges changes;
    changes.rows.reserve(written.written_rows.size() + 8);
    for (std::size_t part = 0; part < kJournalParts.size(); ++part) {
        for (auto& row : journal_part_rows(snapshot, part)) {
            RowKey key{static_cast<std::int64_t>(part), std::move(row.key)};
            auto const hash = body_hash(row.body);
            auto const before = written.written_rows.find(key);
            if (before == written.written_rows.end() || before->second != hash)
                changes.upserts.push_back({key.part, key.key, std::move(row.body)});
            changes.rows.insert_or_assign(std::move(key), hash);
        }
    }
    for (auto const& [key, hash] : written.written_rows) {
        if (!changes.rows.contains(key))
            changes.deletes.push_back(&key);
    }

    if (Json const* events = journal_member(snapshot, "events"); events != nullptr && events->is_array()) {
        for (auto const& event : *events) {
            auto const id = journal_event_id(event);
            if (!id)
                continue;
            changes.event_ids.insert(*id);
            // An event is immutable once written: only ids new to the store are inserted.
            if (!written.written_event_ids.contains(*id))
                changes.event_inserts.push_back({*id, &event});
        }
    }
    std::ranges::set_difference(written.written_event_ids, changes.event_ids,
                                std::back_inserter(changes.event_deletes));

    changes.next_event = journal_next_event(snapshot);
    changes.recovery_required = journal_recovery_required(snapshot);
    changes.meta_changed = changes.next_event != written.written_next_event
        || written.written_recovery_required != changes.recovery_required;
    return changes;
}

Result<void> delete_events(sqlite::Database& db, std::vector<std::uint64_t> const& ids)
{
    if (ids.empty())
        return {};
    if (ids.back() - ids.front() + 1 == ids.size()) {
        ZOLK_TRY(db.execute("DELETE FROM events WHERE id>=?1 AND id<=?2", static_cast<std::int64_t>(ids.front()),
                            static_cast<std::int64_t>(ids.back())));
        return {};
    }
    ZOLK_TRY_ASSIGN(auto remove, db.cached("DELETE FROM events WHERE id=?1"));
    for (auto const id : ids) {
        remove->reset();
        ZOLK_TRY(remove->bind_all(static_cast<std::int64_t>(id)));
        ZOLK_TRY(remove->run());
    }
    return {};
}

// Applies the changes in one transaction; rolled back on any failure.
Result<void> apply_changes(sqlite::Database& db, JournalChanges const& changes)
{
    ZOLK_TRY_ASSIGN(auto transaction, sqlite::Transaction::begin_deferred(db));
    if (!changes.upserts.empty()) {
        ZOLK_TRY_ASSIGN(auto upsert, db.cached(kUpsertRowSql));
        for (auto const& row : changes.upserts) {
            upsert->reset();
            ZOLK_TRY(upsert->bind_all(row.part, row.key, row.body));
            ZOLK_TRY(upsert->run());
        }
    }
    if (!changes.deletes.empty()) {
        ZOLK_TRY_ASSIGN(auto remove, db.cached("DELETE FROM rows WHERE part=?1 AND key=?2"));
        for (auto const* row : changes.deletes) {
            remove->reset();
            ZOLK_TRY(remove->bind_all(row->part, row->key));
            ZOLK_TRY(remove->run());
        }
    }
    if (!changes.event_inserts.empty()) {
        ZOLK_TRY_ASSIGN(auto insert, db.cached(kInsertEventSql));
        for (auto const& [id, event] : changes.event_inserts) {
            insert->reset();
            ZOLK_TRY(insert->bind_all(static_cast<std::int64_t>(id), compact_json(*event)));
            ZOLK_TRY(insert->run());
        }
    }
    ZOLK_TRY(delete_events(db, changes.event_deletes));
    if (changes.meta_changed) {
        // A snapshot without next_event leaves the stored counter alone.
        if (changes.next_event)
            ZOLK_TRY(write_meta(db, kMetaNextEvent, std::to_string(*changes.next_event)));
        ZOLK_TRY(write_meta(db, kMetaRecoveryRequired, changes.recovery_required ? "true" : "false"));
    }
    return transaction.commit();
}

JournalWrittenState written_state_of(std::optional<Json> const& journal)
{
    JournalWrittenState state;
    if (!journal)
        return state;
    for (std::size_t part = 0; part < kJournalParts.size(); ++part) {
        for (auto& row : journal_part_rows(*journal, part))
            state.written_rows.insert_or_assign(RowKey{static_cast<std::int64_t>(part), std::move(row.key)},
                                                body_hash(row.body));
    }
    if (Json const* events = journal_member(*journal, "events"); events != nullptr && events->is_array()) {
        for (auto const& event : *events) {
            if (auto const id = journal_event_id(event))
                state.written_event_ids.insert(*id);
        }
    }
    state.written_next_event = journal_next_event(*journal);
    state.written_recovery_required = journal_recovery_required(*journal);
    return state;
}

// Moves journal.sqlite3 and its companions to "journal.corrupt-<uuid>.sqlite3[-wal|-shm]", one UUID for
// all. Files moved before a failed move stay where they went.
Result<void> move_database_aside(fs::path const& folder)
{
    std::string const uuid = new_uuid_v4();
    for (std::string_view const suffix : {"", "-wal", "-shm"}) {
        auto const from = folder / (std::string(kJournalDatabaseFile) + std::string(suffix));
        struct stat info {};
        if (::lstat(from.c_str(), &info) != 0)
            continue;
        auto const to = folder / ("journal.corrupt-" + uuid + ".sqlite3" + std::string(suffix));
        if (::rename(from.c_str(), to.c_str()) != 0)
            return std::unexpected(storage_error());
    }
    return {};
}

}  // namespace

std::size_t RowKeyHash::operator()(RowKey const& row) const noexcept
{
    auto const key_hash = std::hash<std::string>{}(row.key);
    return key_hash ^ (static_cast<std::size_t>(row.part) * 0x9e3779b97f4a7c15ULL);
}

JournalStore::JournalStore(sqlite::Database db, JournalWrittenState state)
    : m_db(std::move(db)), m_state(std::move(state))
{
}

Result<OpenedJournalStore> open_journal_store(fs::path const& folder, JournalCheck const& check)
{
    auto opened = open_journal_database(folder, check);
    if (!opened && opened.error() == JournalOpenFailure::Unusable) {
        ZOLK_TRY(move_database_aside(folder));
        opened = open_journal_database(folder, check);
    }
    if (!opened)
        return std::unexpected(storage_error());
    auto state = written_state_of(opened->journal);
    return OpenedJournalStore{
        std::make_unique<JournalStore>(std::move(opened->db), std::move(state)),
        std::move(opened->journal),
    };
}

Result<void> write_journal(JournalStore& store, Json const& snapshot)
{
    auto db = store.m_db.lock();
    if (!db)
        return std::unexpected(storage_busy());
    auto state = store.m_state.lock();
    if (!state)
        return std::unexpected(storage_busy());
    JournalWrittenState& written = **state;

    JournalChanges changes = changes_since(written, snapshot);
    if (changes.empty())
        return {};
    ZOLK_TRY(apply_changes(**db, changes));

    written.written_rows = std::move(changes.rows);
    written.written_event_ids = std::move(changes.event_ids);
    written.written_next_event = changes.next_event;
    written.written_recovery_required = changes.recovery_required;
    return {};
}

std::set<std::uint64_t> written_event_ids(JournalStore& store)
{
    auto state = store.m_state.lock();
    return state ? (*state)->written_event_ids : std::set<std::uint64_t>{};
}

bool write_journal_json(JournalStore& store, fs::path const& folder, Json const& journal)
{
    if (!journal.is_object())
        return false;
    Json copy = journal;
    copy["written_by_journal_store"] = true;
    if (auto const next = journal_next_event(journal))
        copy["next_event"] = *next + kCopyNextEventLead;
    auto const target = folder / kJournalJsonFile;
    if (!write_file_atomically(target, compact_json(copy), TempName::StemTmp))
        return false;
    // Recorded so that the next open recognises its own copy; losing it only costs a needless import.
    if (auto const fingerprint = journal_file_fingerprint(target)) {
        if (auto db = store.m_db.lock())
            (void)write_meta(**db, kMetaOldFile, *fingerprint);
    }
    return true;
}

}  // namespace zolk::journal_store
