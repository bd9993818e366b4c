// A harness over the fake engine for the turn tests: threads of the profile with their folders, operations seeded
// into the engine state, a connected engine that is signed in and under the confirmed policy, and the requests the
// engine received.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine_state/operation.hpp"
#include "harness/connect_engine.hpp"
#include "harness/engine_stop.hpp"
#include "harness_fixture.hpp"

namespace zolk::harness {

namespace step = zolk::testing::fake_step;

namespace testing {

using TurnState = engine_state::TurnState;

// The fast settings, with a short pause between the settle passes after an interrupt.
inline HarnessSettings turn_settings()
{
    HarnessSettings settings = fast_settings();
    settings.interrupt_settle_delay = std::chrono::milliseconds(20);
    return settings;
}

struct TurnFixture : HarnessFixture {
    // Registers the thread with a workspace folder below the test folder (created when missing) and adds it to the
    // profile's threads; answers the folder, canonical.
    std::string add_thread(std::string const& thread_id, std::string const& folder_name = "workspace")
    {
        auto const folder = dir.path() / folder_name;
        std::filesystem::create_directories(folder);
        std::string const canonical = std::filesystem::canonical(folder).string();
        harness->threads.lock()->insert_or_assign(thread_id, canonical);
        harness->state.lock()->threads.insert(thread_id);
        return canonical;
    }

    // Writes the scenario, connects and marks the account signed in.
    void connect()
    {
        scenario.write();
        auto connected = run(connect_engine(harness));
        ASSERT_TRUE(connected.has_value()) << connected.error();
        harness->state.lock()->signed_in = true;
    }

    void add_operation(engine_state::Operation operation)
    {
        auto state = harness->state.lock();
        std::string key = operation.key;
        state->operations.insert_or_assign(std::move(key), std::move(operation));
    }

    // A copy of the recorded operation; a missing one fails the test.
    engine_state::Operation operation(std::string const& key)
    {
        auto state = harness->state.lock();
        auto const it = state->operations.find(key);
        if (it == state->operations.end()) {
            ADD_FAILURE() << "no operation " << key;
            return {};
        }
        return it->second;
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

    void TearDown() override
    {
        if (harness)
            run(stop_engine(*harness));
    }
};

}  // namespace testing
}  // namespace zolk::harness
