// A harness connected to the fake engine with one thread of the profile, signed in and under the confirmed policy,
// ready for turns: what the engine received and what the journal holds are read back from their files.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "harness/connect_engine.hpp"
#include "harness/engine_stop.hpp"
#include "harness_fixture.hpp"
#include "sqlite/database.hpp"

namespace zolk::harness::testing {

inline constexpr char const* kTurnThread = "thread-1";

struct TurnStartFixture : HarnessFixture {
    // Writes the scenario, connects and registers the thread with its folder.
    void connect_with_thread()
    {
        scenario.write();
        auto connected = run(connect_engine(harness));
        ASSERT_TRUE(connected.has_value()) << connected.error();
        std::filesystem::create_directories(dir.path() / "workspace");
        folder = std::filesystem::canonical(dir.path() / "workspace").string();
        harness->threads.lock()->insert_or_assign(kTurnThread, folder);
        auto state = harness->state.lock();
        state->threads.insert(kTurnThread);
        state->signed_in = true;
    }

    void TearDown() override
    {
        if (harness)
            run(stop_engine(*harness));
    }

    // The `params` of every message of `method` the engine received, in order.
    std::vector<Json> sent(std::string_view method) const
    {
        std::vector<Json> out;
        for (auto const& message : scenario.recorded_messages())
            if (json_string_member(message, "method") == method)
                out.push_back(message.value("params", Json()));
        return out;
    }

    // Waits until the engine received `count` messages of `method`; false when that did not happen in 20 seconds.
    bool wait_sent(std::string_view method, std::size_t count) const
    {
        for (int i = 0; i < 2000; ++i) {
            if (sent(method).size() >= count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // The operation as the journal store holds it now.
    std::optional<Json> journaled(std::string const& key) const
    {
        auto db = must(sqlite::Database::open(core_dir() / "journal.sqlite3", sqlite::OpenMode::ReadOnly), "journal");
        auto body = must(db.query_text("SELECT body FROM rows WHERE part=0 AND key=?1", key), "journal row");
        if (!body)
            return std::nullopt;
        return Json::parse(*body);
    }

    std::optional<engine_state::Operation> operation(std::string const& key)
    {
        auto state = harness->state.lock();
        auto const it = state->operations.find(key);
        return it == state->operations.end() ? std::nullopt : std::optional(it->second);
    }

    std::string folder;
};

}  // namespace zolk::harness::testing
