// A harness with a connected, signed-in fake engine and threads of the profile, for the tests of the operations
// that act on running and cut turns (steer, interrupt, thread reads and settlements): seeding recorded operations,
// and reading back what the engine received.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine_state/operation.hpp"
#include "harness/connection/connect_engine.hpp"
#include "harness/connection/engine_stop.hpp"
#include "harness_fixture.hpp"

namespace zolk::harness::testing {

// Answers come at once from the fake engine; the pause between settle passes is kept short.
inline HarnessSettings settle_settings()
{
    HarnessSettings settings = fast_settings();
    settings.request_timeout = std::chrono::milliseconds(2'000);
    settings.interrupt_settle_delay = std::chrono::milliseconds(10);
    return settings;
}

class SettleFixture : public HarnessFixture {
public:
    void TearDown() override
    {
        if (harness)
            run(stop_engine(*harness));
    }

    // Writes the scenario, connects the engine and lets the account count as signed in.
    void connect() { EngineWorld::connect(EngineReadiness::signed_in); }

    void add_operation(engine_state::Operation operation)
    {
        if (operation.fingerprint.empty())
            operation.fingerprint = "f";
        auto key = operation.key;
        harness->operations().lock()->operations.insert_or_assign(std::move(key), std::move(operation));
    }

    engine_state::Operation operation(std::string const& key) { return harness->operations().lock()->operations.at(key); }

    // The `params` of every request of `method` the engine received, in order.
    std::vector<Json> sent(std::string_view method) { return scenario.sent_params(method); }
};

}  // namespace zolk::harness::testing
