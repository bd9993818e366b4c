// A harness with a connected, signed-in fake engine under the confirmed policy, for the tests of starting turns and
// choosing their model: on top of the settle fixture, waiting for what the engine received and reading back what
// the journal store holds.
#pragma once

#include "support/eventually.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "engine_state/operation.hpp"
#include "journal_store/journal_rows.hpp"
#include "model_defaults/model_choice.hpp"
#include "settle_fixture.hpp"
#include "sqlite/database.hpp"

namespace zolk::harness::testing {

// The `config` an engine that accepts the fixed execution policy answers to "config/read".
inline Json policy_config()
{
    return Json{{"config",
                 {{"agents", {{"enabled", false}}},
                  {"approval_policy", "never"},
                  {"features", {{"apps", false}, {"plugins", false}}},
                  {"sandbox_mode", "danger-full-access"}}},
                {"layers", Json::array()},
                {"origins", Json::object()}};
}

class TurnFixture : public SettleFixture {
public:
    // Waits until the engine received `count` messages of `method`; false when that did not happen in 20 seconds.
    bool wait_sent(std::string_view method, std::size_t count)
    {
        return zolk::testing::eventually([&] { return sent(method).size() >= count; });
    }

    // The body of a row of the journal store as it is on disk now; nothing when the row is not there.
    std::optional<Json> journal_row(std::string_view part, std::string const& key) const
    {
        std::int64_t index = 0;
        while (journal_store::kJournalParts.at(static_cast<std::size_t>(index)) != part)
            ++index;
        auto db = must(sqlite::Database::open(core_dir() / "journal.sqlite3", sqlite::OpenMode::ReadOnly), "journal");
        auto body = must(db.query_text("SELECT body FROM rows WHERE part=?1 AND key=?2", index, key), "journal row");
        if (!body)
            return std::nullopt;
        return Json::parse(*body);
    }

    std::optional<engine_state::Operation> journaled_operation(std::string const& key) const
    {
        auto const row = journal_row("operations", key);
        return row ? engine_state::read_operation(*row) : std::nullopt;
    }

    std::optional<model_defaults::Record> journaled_model_record(std::string const& thread_id) const
    {
        auto const row = journal_row("model_defaults", thread_id);
        return row ? model_defaults::record_from_json(*row) : std::nullopt;
    }

    // Waits until the journal store holds the operation in `state` (the persistence thread writes late changes).
    bool wait_journaled(std::string const& key, engine_state::TurnState state)
    {
        for (int i = 0; i < 2000; ++i) {
            auto const stored = journaled_operation(key);
            if (stored && stored->state == state)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // The recorded operation, if there is one (the settle fixture's `operation` needs it to be there).
    std::optional<engine_state::Operation> find_operation(std::string const& key)
    {
        auto state = harness->operations().lock();
        auto const it = state->operations.find(key);
        return it == state->operations.end() ? std::nullopt : std::optional(it->second);
    }
};

}  // namespace zolk::harness::testing
