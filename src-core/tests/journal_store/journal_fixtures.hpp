// Shared pieces of the journal store tests: a stand-in journal check, file helpers and a second
// connection for looking into journal.sqlite3.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "foundation/json.hpp"
#include "sqlite/database.hpp"

namespace zolk::journal_store {

// Stands in for the harness's check: an object with an `operations` array and a `threads` object of
// texts, and no turn id carried by two operations.
inline bool stand_in_check(Json const& value)
{
    if (!value.is_object() || !value.contains("operations") || !value["operations"].is_array()
        || !value.contains("threads") || !value["threads"].is_object())
        return false;
    for (auto const& [id, path] : value["threads"].items()) {
        if (!path.is_string())
            return false;
    }
    std::set<std::string> turns;
    for (auto const& operation : value["operations"]) {
        if (operation.is_object() && operation.contains("turn_id") && operation["turn_id"].is_string()
            && !turns.insert(operation["turn_id"].get<std::string>()).second)
            return false;
    }
    return true;
}

inline void write_text(std::filesystem::path const& path, std::string const& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline std::string read_text(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A second connection to the store's database, for looking at what the store wrote.
inline sqlite::Database peek(std::filesystem::path const& folder)
{
    auto db = sqlite::Database::open(folder / "journal.sqlite3", sqlite::OpenMode::ReadWrite);
    EXPECT_TRUE(db.has_value());
    return std::move(*db);
}

// Names in `folder` that start with `prefix`.
inline std::set<std::string> files_starting_with(std::filesystem::path const& folder, std::string const& prefix)
{
    std::set<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(folder)) {
        auto name = entry.path().filename().string();
        if (name.starts_with(prefix))
            names.insert(name);
    }
    return names;
}

#define EXPECT_JSON_EQ(actual, expected)                                                                  \
    EXPECT_TRUE(::zolk::json_strict_equal((actual), (expected))) << "actual:   " << (actual).dump() << "\n" \
                                                                  << "expected: " << (expected).dump()

}  // namespace zolk::journal_store
