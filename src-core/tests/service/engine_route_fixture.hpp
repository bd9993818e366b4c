// A service over the fake engine for the engine and account route tests: a handler is called the way the route
// table calls it, with the service, the path, the body and the caller.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "foundation/state_file.hpp"
#include "harness/connection/engine_stop.hpp"
#include "harness/harness.hpp"
#include "service/dispatch/api_route.hpp"
#include "service/engine/engine_readiness.hpp"
#include "service/engine/engine_switch.hpp"
#include "service/open_service.hpp"
#include "service_fixture.hpp"

namespace zolk::service::testing {

inline Json const kSignedIn = {{"account", {{"type", "rezivod"}}}};
inline Json const kSignedOut = {{"account", nullptr}};

// A switch that waits `wait` at most and starts the fake engine for every engine kind.
inline EngineSwitchSettings fake_engine_switch(std::chrono::milliseconds wait)
{
    return EngineSwitchSettings{
        .ready_wait = wait,
        .program_for = [](std::string_view engine, engines::CodexRuntime const& codex) -> Result<engines::EngineProgram> {
            return engines::EngineProgram{codex.path, codex.sha256, std::string(engine)};
        }};
}

class EngineRouteFixture : public ServiceFixture {
public:
    void TearDown() override
    {
        if (harness)
            run(harness::stop_engine(*harness));
    }

    // Writes the scenario and opens the service (the harness is created first when needed).
    void open_service()
    {
        if (!harness)
            create();
        scenario.write();
        service = ZOLK_ASSERT_OK(open());
    }

    Result<Json> call(RouteHandler handler, Json const& body, std::string_view path = "/api/v2/test",
                      CallerKind caller = CallerKind::person)
    {
        RouteRequest const request{*service, path, body, caller, {}};
        return run(handler(request));
    }

    // Whether the readiness cache holds a summary now.
    bool readiness_cached()
    {
        auto guard = service->readiness().engine_state_cache.try_lock();
        EXPECT_TRUE(guard.has_value());
        return service->readiness().cached.stored_at_ms.has_value();
    }
    // Reads the readiness once, which fills the cache.
    Json prime_readiness()
    {
        return run(
            read_engine_state(service->readiness(), service->harness(), service->update_gate(), Freshness::Fresh));
    }

    // The messages of `method` the engine received, in order.
    std::size_t sent(std::string_view method) const { return scenario.sent_params(method).size(); }

    std::optional<Json> core_file(std::string_view name) const
    {
        auto bytes = read_file_if_present(core_dir() / name);
        if (!bytes || !*bytes)
            return std::nullopt;
        return parse_json(**bytes);
    }

    std::shared_ptr<Service> service;
};

}  // namespace zolk::service::testing
