// Bringing the journal of the older single-file format (`journal.json`, with `journal.previous.json` as
// its fallback) into the database: once on a fresh database, and again whenever another writer changed
// `journal.json` since the store last imported or wrote it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "journal_store/forward.hpp"
#include "sqlite/forward.hpp"

namespace zolk::journal_store {

inline constexpr std::string_view kJournalJsonFile = "journal.json";
inline constexpr std::string_view kJournalPreviousFile = "journal.previous.json";

// "<size>:<last-write time in ns since 1970>" of the file, as the meta key `old_file` keeps it; nothing
// when the file's metadata cannot be read.
[[nodiscard]] std::optional<std::string> journal_file_fingerprint(std::filesystem::path const& path);

// The file's JSON value when it can be read, parses and passes the journal check; nothing otherwise.
[[nodiscard]] std::optional<Json> read_journal_json_file(std::filesystem::path const& path,
                                                         JournalCheck const& check);

struct OlderJournalImport {
    bool imported = false;
    std::optional<Json> journal;  // the database's journal after an import, checked before it was committed
};

// The older-format step of the open. storage_error when the database cannot take the import, and when a
// first import finds neither file usable.
[[nodiscard]] Result<OlderJournalImport> import_older_journal(sqlite::Database& db,
                                                              std::filesystem::path const& folder,
                                                              JournalCheck const& check);

}  // namespace zolk::journal_store
