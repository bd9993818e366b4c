#include "journal_store/journal_import.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include "foundation/state_file.hpp"
#include "foundation/uuid.hpp"
#include "journal_store/journal_database.hpp"
#include "journal_store/journal_rows.hpp"
#include "sqlite/database.hpp"
#include "sqlite/transaction.hpp"

namespace zolk::journal_store {

namespace fs = std::filesystem;

namespace {

enum class Recovery { AsInSource, Required };

struct ImportOutcome {
    bool accepted = false;  // false: rolled back because the merged journal would not load
    std::optional<Json> journal;
};

// Merges `source` into the database in one transaction: its rows replace rows of the same key (others
// stay), its events replace all events, `next_event` only grows. The merged journal is checked before the
// commit: merging can break rules that each side passes on its own (a turn id carried by two operations,
// a subagent root that became a subagent), and a database that fails the check would be set aside at the
// next open. Such an import is rolled back and reported as not accepted.
Result<ImportOutcome> import_journal(sqlite::Database& db, Json const& source, std::string const& fingerprint,
                                     Recovery recovery, JournalCheck const& check)
{
    ZOLK_TRY_ASSIGN(auto transaction, sqlite::Transaction::begin_deferred(db));
    {
        ZOLK_TRY_ASSIGN(auto upsert, db.cached(kUpsertRowSql));
        for (std::size_t part = 0; part < kJournalParts.size(); ++part) {
            for (auto const& row : journal_part_rows(source, part)) {
                upsert->reset();
                ZOLK_TRY(upsert->bind_all(static_cast<std::int64_t>(part), row.key, row.body));
                ZOLK_TRY(upsert->run());
            }
        }
    }
    ZOLK_TRY(db.exec("DELETE FROM events"));
    if (Json const* events = journal_member(source, "events"); events != nullptr && events->is_array()) {
        ZOLK_TRY_ASSIGN(auto insert, db.cached(kInsertEventSql));
        for (auto const& event : *events) {
            auto const id = journal_event_id(event);
            if (!id)
                continue;
            insert->reset();
            ZOLK_TRY(insert->bind_all(static_cast<std::int64_t>(*id), compact_json(event)));
            ZOLK_TRY(insert->run());
        }
    }
    ZOLK_TRY_ASSIGN(auto const stored_text, read_meta(db, kMetaNextEvent));
    std::optional<std::uint64_t> next = stored_text ? parse_decimal_u64(*stored_text) : std::nullopt;
    if (auto const incoming = journal_next_event(source); incoming && (!next || *incoming > *next))
        next = incoming;
    if (next)
        ZOLK_TRY(write_meta(db, kMetaNextEvent, std::to_string(*next)));
    bool const recovery_required = recovery == Recovery::Required || journal_recovery_required(source);
    ZOLK_TRY(write_meta(db, kMetaRecoveryRequired, recovery_required ? "true" : "false"));
    ZOLK_TRY(write_meta(db, kMetaOldFile, fingerprint));

    ZOLK_TRY_ASSIGN(auto merged, load_journal(db));
    if (merged && !check(*merged)) {
        transaction.rollback();
        return ImportOutcome{};
    }
    ZOLK_TRY(transaction.commit());
    return ImportOutcome{true, std::move(merged)};
}

bool written_by_journal_store(Json const& value)
{
    Json const* flag = journal_member(value, "written_by_journal_store");
    return flag != nullptr && flag->is_boolean() && flag->get<bool>();
}

// Keeps the bytes of a journal.json that was passed over, under a fresh name beside it. Best effort.
void keep_corrupt_copy(fs::path const& folder)
{
    auto bytes = read_file_if_present(folder / kJournalJsonFile);
    if (!bytes || !*bytes)
        return;
    auto const copy = folder / ("journal.corrupt-" + new_uuid_v4() + ".json");
    (void)write_file_atomically(copy, **bytes, TempName::AppendTmp);
}

}  // namespace

std::optional<std::string> journal_file_fingerprint(fs::path const& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    std::uint64_t nanos = 0;
    if (info.st_mtim.tv_sec >= 0)
        nanos = static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1'000'000'000U
            + static_cast<std::uint64_t>(info.st_mtim.tv_nsec);
    return std::to_string(static_cast<std::uint64_t>(info.st_size)) + ":" + std::to_string(nanos);
}

std::optional<Json> read_journal_json_file(fs::path const& path, JournalCheck const& check)
{
    auto bytes = read_file_if_present(path);
    if (!bytes || !*bytes)
        return std::nullopt;
    auto value = parse_json(**bytes);
    if (!value || !check(*value))
        return std::nullopt;
    return value;
}

Result<OlderJournalImport> import_older_journal(sqlite::Database& db, fs::path const& folder,
                                                JournalCheck const& check)
{
    auto const json_path = folder / kJournalJsonFile;
    auto const fingerprint = journal_file_fingerprint(json_path);
    if (!fingerprint)
        return OlderJournalImport{};
    ZOLK_TRY_ASSIGN(auto const old_file, read_meta(db, kMetaOldFile));
    if (old_file == fingerprint)
        return OlderJournalImport{};

    auto const current = read_journal_json_file(json_path, check);
    if (old_file && current && written_by_journal_store(*current)) {
        ZOLK_TRY(write_meta(db, kMetaOldFile, *fingerprint));
        return OlderJournalImport{};
    }
    if (current) {
        ZOLK_TRY_ASSIGN(auto outcome, import_journal(db, *current, *fingerprint, Recovery::AsInSource, check));
        if (outcome.accepted) {
            // The first import from journal.json makes the fallback obsolete.
            if (!old_file)
                (void)::unlink((folder / kJournalPreviousFile).c_str());
            return OlderJournalImport{true, std::move(outcome.journal)};
        }
        // journal.json reads as a journal, but merged with the database it would not load: from here on it
        // is handled like a journal.json that cannot be read.
    }
    if (auto const previous = read_journal_json_file(folder / kJournalPreviousFile, check)) {
        keep_corrupt_copy(folder);
        ZOLK_TRY_ASSIGN(auto outcome, import_journal(db, *previous, *fingerprint, Recovery::Required, check));
        if (outcome.accepted)
            return OlderJournalImport{true, std::move(outcome.journal)};
    }
    if (!old_file)
        return std::unexpected(storage_error());
    ZOLK_TRY(write_meta(db, kMetaOldFile, *fingerprint));
    return OlderJournalImport{};
}

}  // namespace zolk::journal_store
