// A harness with a root chat thread for the subagent tests: thread objects as the engine reports a spawned subagent,
// seeded subagent records, and the rows the journal store holds for them.
#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "harness/settle_fixture.hpp"
#include "harness/journal/journal_persistence.hpp"
#include "journal_store/journal_rows.hpp"
#include "sqlite/database.hpp"
#include "subagents/subagent_record.hpp"

namespace zolk::subagents_harness::testing {

inline constexpr std::string_view kRoot = "root-1";

// The engine's thread object of a subagent spawned by `parent`, working in `cwd`.
inline Json spawned_thread(std::string const& id, std::string const& parent, std::string const& cwd)
{
    return Json{{"id", id},
                {"cwd", cwd},
                {"status", {{"type", "active"}}},
                {"updatedAt", 1700},
                {"source", {{"subAgent", {{"thread_spawn", {{"parent_thread_id", parent}}}}}}}};
}

// Polls `condition` for a few seconds; false when it never holds.
inline bool eventually(std::function<bool()> const& condition)
{
    auto const give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > give_up)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class SubagentFixture : public harness::testing::SettleFixture {
public:
    // Builds the harness with the root thread in the workspace folder "ws"; answers that folder.
    std::string create_with_root()
    {
        create(harness::testing::settle_settings());
        return add_thread(std::string(kRoot));
    }

    // Files a subagent record as it stands, its thread registered in the workspace folder `folder_name`.
    void seed(subagents::Subagent const& record, std::string const& folder_name = "ws")
    {
        auto const folder = dir.path() / "workspaces" / folder_name;
        std::filesystem::create_directories(folder);
        harness->threads().put_subagent(record, std::filesystem::canonical(folder).string());
    }

    // Changes the recorded subagent as it stands (its thread keeps its folder).
    void edit(std::string const& id, std::function<void(subagents::Subagent&)> const& change)
    {
        auto record = harness->threads().subagent(id);
        ASSERT_TRUE(record.has_value()) << id;
        change(*record);
        harness->threads().put_subagent(*record, *harness->threads().folder_of(id));
    }

    // A live subagent of the root working on `turn`.
    void seed_working(std::string const& id, std::string const& turn, std::string const& root = std::string(kRoot))
    {
        seed(subagents::Subagent{.id = id, .parent = root, .root = root, .name = id, .status = "working",
                                 .turn_id = turn});
    }

    Json record(std::string const& id) { return subagents::subagent_to_json(harness->threads().subagent(id).value()); }
    std::size_t subagent_count() { return harness->threads().subagents().size(); }
    // The callback signals by key, as the journal writes them.
    Json signals() { return harness->threads().journal_tables().callback_signals; }

    // The body of the journal row `key` of the journal member `member` ("subagents", "threads", …), as stored.
    // The engine reader's dispatch leaves its writes to the persistence thread: write what is pending first.
    std::optional<Json> journal_row(std::string_view member, std::string const& key)
    {
        (void)zolk::harness::persist_harness_journal(*harness);
        auto const& parts = journal_store::kJournalParts;
        auto const part = std::ranges::find(parts, member) - parts.begin();
        auto db = ZOLK_ASSERT_OK(sqlite::Database::open(core_dir() / "journal.sqlite3", sqlite::OpenMode::ReadOnly));
        auto body = ZOLK_ASSERT_OK(
            db.query_text("SELECT body FROM rows WHERE part=?1 AND key=?2", static_cast<std::int64_t>(part), key));
        if (!body)
            return std::nullopt;
        return Json::parse(*body);
    }

    // Takes the journal's rows table away (or gives it back), so that journal writes fail meanwhile.
    void break_journal(bool broken)
    {
        auto db = ZOLK_ASSERT_OK(sqlite::Database::open(core_dir() / "journal.sqlite3", sqlite::OpenMode::ReadWrite));
        ZOLK_ASSERT_OK(
            db.exec(broken ? "ALTER TABLE rows RENAME TO rows_away" : "ALTER TABLE rows_away RENAME TO rows"));
    }
};

}  // namespace zolk::subagents_harness::testing
