// A harness over a temporary data root, with a small async runtime and the fake engine standing in for Codex.
#pragma once

#include <fstream>
#include <future>
#include <sstream>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "async/runtime.hpp"
#include "foundation/sha256.hpp"
#include "harness/harness.hpp"
#include "support/fake_engine.hpp"
#include "support/result_assertions.hpp"
#include "support/temp_dir.hpp"

namespace zolk::harness::testing {

inline std::string file_sha256(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return sha256_hex(bytes.str());
}

// Short waits so failure paths do not take the real 25 seconds.
inline HarnessSettings fast_settings()
{
    return HarnessSettings{.request_timeout = std::chrono::milliseconds(400),
                           .persist_interval = std::chrono::milliseconds(30),
                           .adapter_grace = std::chrono::milliseconds(200)};
}

class HarnessFixture : public ::testing::Test {
public:
    std::filesystem::path core_dir() const { return dir.path() / ".zolk-runtime" / "core"; }

    // Builds the harness; the scenario then goes into its engine home, where the fake engine finds it.
    void create(HarnessSettings settings = fast_settings())
    {
        auto created = Harness::create(HarnessOptions{
            .data_root = dir.path(),
            .codex_runtime = {zolk::testing::fake_engine_path(), file_sha256(zolk::testing::fake_engine_path())},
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

    zolk::testing::TempDir dir;
    std::unique_ptr<async::Runtime> runtime =
        must(async::Runtime::start(async::RuntimeOptions{.io_threads = 2, .blocking_threads = 1}), "test runtime");
    std::shared_ptr<Harness> harness;
    zolk::testing::FakeEngineScenario scenario{core_dir() / "codex"};
};

}  // namespace zolk::harness::testing
