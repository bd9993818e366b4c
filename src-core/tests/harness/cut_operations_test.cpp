#include "harness/turns/cut_operations.hpp"

#include <fstream>
#include <stdexcept>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "app_store/app_store.hpp"
#include "debug_log/debug_log.hpp"
#include "engine_state/operation.hpp"
#include "harness/harness.hpp"
#include "support/result_assertions.hpp"
#include "support/temp_dir.hpp"

namespace zolk::harness {
namespace {

namespace fs = std::filesystem;
using engine_state::TurnState;

class CutOperations : public ::testing::Test {
protected:
    void SetUp() override
    {
        open_harness();
        store = ZOLK_ASSERT_OK(app_store::open_app_store(harness->core_dir() / "app.sqlite3", {.clock = &clock}));
    }

    void open_harness()
    {
        harness = ZOLK_ASSERT_OK(Harness::create(HarnessOptions{
            .data_root = dir.path(),
            .codex_runtime = {dir / "codex-runtime" / "codex", std::string(64, 'a')},
            .executor = io.get_executor(),
            .clock = &clock,
        }));
    }

    // An operation the previous run left open, with its store row when `status` is given.
    void add_cut_operation(std::string const& key, TurnState state, std::optional<std::string_view> status,
                           bool terminal_conflict = false)
    {
        harness->operations().lock().cut_operations().insert(key);
        harness->threads().register_thread("thread-" + key, harness->root().string());  // the journal keeps known threads
        harness->operations().lock()->operations.insert_or_assign(
            key, engine_state::Operation{.key = key,
                                         .thread_id = "thread-" + key,
                                         .fingerprint = "f",
                                         .turn_id = "turn-" + key,
                                         .terminal_conflict = terminal_conflict,
                                         .state = state});
        if (!status)
            return;
        auto lock = ZOLK_ASSERT_OK(store->lock());
        ZOLK_ASSERT_OK(lock->execute("INSERT INTO desktop_actions(id,chat_id,kind,payload_hash,status,created_at,"
                                     "updated_at) VALUES(?1,'chat-1','send','h',?2,1,1)",
                                     key, *status));
    }

    TurnState state_of(std::string const& key) { return harness->operations().lock()->operations.at(key).state; }

    std::string debug_log_text()
    {
        std::string text;
        std::error_code ec;
        for (auto const& entry : fs::directory_iterator(debug_log::logs_folder(dir.path()), ec)) {
            std::ifstream in(entry.path());
            text.append(std::istreambuf_iterator<char>(in), {});
        }
        return text;
    }

    zolk::testing::TempDir dir;
    ManualClock clock{1'700'000'000'000};
    boost::asio::io_context io;
    std::shared_ptr<Harness> harness;
    std::shared_ptr<app_store::AppStore> store;
};

TEST_F(CutOperations, ClosesThoseTheStoreNoLongerCountsAsRunning)
{
    struct Case {
        std::string key;
        std::optional<std::string_view> status;  // none: no store row
        bool closed;
    } const cases[] = {
        {"sent", "sent", false},         {"running", "running", false},   {"prepared", "prepared", false},
        {"uncertain", "uncertain", false}, {"approval", "approval_required", false},
        {"stopping", "stopping", true},  {"completed", "completed", true}, {"failed", "failed", true},
        {"no-row", std::nullopt, true},
    };
    for (auto const& c : cases)
        add_cut_operation(c.key, TurnState::uncertain, c.status);

    EXPECT_EQ(ZOLK_ASSERT_OK(close_cut_operations(*harness, *store)), 4U);
    for (auto const& c : cases)
        EXPECT_EQ(state_of(c.key), c.closed ? TurnState::interrupted : TurnState::uncertain) << c.key;
    EXPECT_TRUE(harness->operations().lock().cut_operations().size() == 5U) << "the running ones stay cut";
    EXPECT_NE(debug_log_text().find(R"("closed":4,"event":"engine.cut_operations","level":"info","source":"core")"),
              std::string::npos)
        << debug_log_text();

    // The closes reached the journal.
    harness.reset();
    open_harness();
    EXPECT_EQ(state_of("completed"), TurnState::interrupted);
    EXPECT_TRUE(harness->operations().lock().cut_operations().contains("sent"));
    EXPECT_FALSE(harness->operations().lock().cut_operations().contains("completed"));
}

TEST_F(CutOperations, CountsOnlyOperationsTheHarnessStillHadOpen)
{
    add_cut_operation("settled", TurnState::completed, "completed");
    add_cut_operation("conflict", TurnState::uncertain, "failed", /*terminal_conflict=*/true);
    harness->operations().lock().cut_operations().insert("unknown-to-the-state");

    EXPECT_EQ(ZOLK_ASSERT_OK(close_cut_operations(*harness, *store)), 0U);
    EXPECT_EQ(state_of("settled"), TurnState::completed);
    EXPECT_EQ(state_of("conflict"), TurnState::uncertain);
    EXPECT_TRUE(harness->operations().lock().cut_operations().empty());
    EXPECT_EQ(debug_log_text(), "") << "nothing closed, nothing logged";
}

TEST_F(CutOperations, StopsAtAStoreErrorWithoutClosingAnything)
{
    add_cut_operation("completed", TurnState::uncertain, "completed");
    try {
        auto lock = store->lock();
        throw std::runtime_error("holder ended abnormally");
    } catch (std::runtime_error const&) {
    }
    EXPECT_TRUE(zolk::testing::is_error_code(close_cut_operations(*harness, *store), "storage_busy"));
    EXPECT_EQ(state_of("completed"), TurnState::uncertain);
    EXPECT_TRUE(harness->operations().lock().cut_operations().contains("completed"));
}

}  // namespace
}  // namespace zolk::harness
