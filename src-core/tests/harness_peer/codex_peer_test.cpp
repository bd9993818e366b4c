// Against the real peer: the pinned Codex engine, started through the real launch code with the real
// configuration file under --strict-config. If it refuses something we write, what we write is wrong.
#include <gtest/gtest.h>

#include "harness/connection/connect_engine.hpp"
#include "harness/connection/engine_request.hpp"
#include "harness/connection/engine_stop.hpp"
#include "../harness/harness_fixture.hpp"
#include "support/source_tree.hpp"

namespace zolk::harness {
namespace {

struct CodexPeer : testing::HarnessFixture {
    void create_with_real_codex(HarnessSettings settings)
    {
        auto const codex = zolk::testing::codex_runtime_path();
        ASSERT_TRUE(std::filesystem::exists(codex)) << codex << " is missing: run scripts/fetch-codex-runtime";
        auto created = Harness::create(HarnessOptions{.data_root = dir.path(),
                                                      .codex_runtime = {codex, testing::file_sha256(codex)},
                                                      .executor = runtime->executor(),
                                                      .settings = settings});
        ASSERT_TRUE(created.has_value()) << created.error();
        harness = std::move(*created);
    }
};

TEST_F(CodexPeer, HandshakeCompletesWithTheFixedPolicyConfirmed)
{
    create_with_real_codex(HarnessSettings{});
    auto connected = run(connect_engine(harness));
    ASSERT_TRUE(connected.has_value()) << connected.error();
    {
        auto state = harness->operations().lock();
        EXPECT_TRUE(state->connection_ready);
        EXPECT_TRUE(state->policy_verified);
    }
    EXPECT_EQ(harness->connection().web_search_mode(), std::optional<std::string>("live"));
    // Without zolkCapabilities in its answer, the Codex record stands.
    EXPECT_TRUE(json_strict_equal(harness->connection().capabilities(), engines::codex_engine_capabilities()));
    run(stop_engine(*harness));
    EXPECT_FALSE(harness->operations().lock()->connection_ready);
}

// The one test that waits the real request limit: 25 seconds of silence make a request uncertain.
TEST_F(CodexPeer, SilenceForTheRealRequestLimitIsUncertain)
{
    create(HarnessSettings{});
    scenario.on("thread/list", {}).write();
    ZOLK_ASSERT_OK(run(connect_engine(harness)));
    auto const started = std::chrono::steady_clock::now();
    auto answer = run(engine_request(*harness, "thread/list", Json::object()));
    EXPECT_TRUE(zolk::testing::is_error_code(answer, "uncertain"));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(25));
    run(stop_engine(*harness));
}

}  // namespace
}  // namespace zolk::harness
