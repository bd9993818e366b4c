// One test world for every test that needs an engine: a harness over a temporary data root, a small async runtime
// and the fake engine standing in for Codex, with the steps the harness, subagent, callback and service tests all
// take: building the harness, connecting the engine, and making threads the profile's.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "async/runtime.hpp"
#include "foundation/sha256.hpp"
#include "harness/connection/connect_engine.hpp"
#include "harness/harness.hpp"
#include "support/fake_engine.hpp"
#include "support/result_assertions.hpp"
#include "support/temp_dir.hpp"

namespace zolk::testing {

inline std::string file_sha256(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return sha256_hex(bytes.str());
}

// Short waits so failure paths do not take the real 25 seconds.
inline harness::HarnessSettings fast_settings()
{
    return harness::HarnessSettings{.request_timeout = std::chrono::milliseconds(400),
                                    .persist_interval = std::chrono::milliseconds(30),
                                    .adapter_grace = std::chrono::milliseconds(200)};
}

// What the engine state claims once the engine is connected, beyond what the handshake itself set.
enum class EngineReadiness {
    as_answered,  // as the handshake left it
    signed_in,    // the account counts as signed in
    ready,        // signed in, the connection ready and the execution policy verified
};

class EngineWorld {
public:
    [[nodiscard]] std::filesystem::path core_dir() const { return dir.path() / ".zolk-runtime" / "core"; }

    // Builds the harness; the scenario then goes into its engine home, where the fake engine finds it.
    void create(harness::HarnessSettings settings = fast_settings())
    {
        auto created = harness::Harness::create(harness::HarnessOptions{
            .data_root = dir.path(),
            .codex_runtime = {fake_engine_path(), file_sha256(fake_engine_path())},
            .executor = runtime->executor(),
            .settings = settings});
        ASSERT_TRUE(created.has_value()) << created.error();
        harness = std::move(*created);
    }

    template <class T>
    T run(boost::asio::awaitable<T> work)
    {
        return boost::asio::co_spawn(runtime->executor(), std::move(work), boost::asio::use_future).get();
    }

    // Writes the scenario, connects the engine and sets what `readiness` claims.
    void connect(EngineReadiness readiness = EngineReadiness::as_answered)
    {
        scenario.write();
        auto connected = run(harness::connect_engine(harness));
        ASSERT_TRUE(connected.has_value()) << connected.error();
        set_readiness(readiness);
    }

    void set_readiness(EngineReadiness readiness)
    {
        if (readiness == EngineReadiness::as_answered)
            return;
        auto state = harness->operations().lock();
        state->signed_in = true;
        if (readiness == EngineReadiness::ready)
            state->connection_ready = state->policy_verified = true;
    }

    // Registers the thread as the profile's, in the workspace folder `folder_name` (made when missing), and
    // answers that folder's canonical path.
    std::string add_thread(std::string const& thread_id, std::string const& folder_name = "ws")
    {
        auto const folder = dir.path() / "workspaces" / folder_name;
        std::filesystem::create_directories(folder);
        auto const canonical = std::filesystem::canonical(folder).string();
        harness->threads().register_thread(thread_id, canonical);
        return canonical;
    }

    TempDir dir;
    std::unique_ptr<async::Runtime> runtime =
        must(async::Runtime::start(async::RuntimeOptions{.io_threads = 2, .blocking_threads = 1}), "test runtime");
    std::shared_ptr<harness::Harness> harness;
    FakeEngineScenario scenario{core_dir() / "codex"};
};

}  // namespace zolk::testing
