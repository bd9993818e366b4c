#include <fstream>

#include <gtest/gtest.h>

#include "foundation/sha256.hpp"
#include "harness/connection/connect_engine.hpp"
#include "harness/threads/warm_resume.hpp"
#include "thread_fixture.hpp"

namespace zolk::harness {
namespace {

using testing::thread_answer;
using zolk::testing::is_error_code;
namespace step = zolk::testing::fake_step;

constexpr char const* kThread = "thread-a";

struct WarmResume : testing::ThreadFixture {
    void SetUp() override
    {
        create();
        sign_in("free");
        folder = make_folder("chat");
        harness->threads().register_thread(kThread, folder.string());
    }
    Result<Json> warm(std::string instructions = "Sé breve.")
    {
        return run(ensure_thread_resumed(harness, kThread, std::move(instructions)));
    }
    std::size_t resumes() { return sent("thread/resume").size(); }
    std::optional<HotThread> hot_entry()
    {
        return harness->threads().hot_thread(kThread);
    }
    // Makes the thread's entry look resumed `age` ago.
    void age_entry(std::chrono::seconds age)
    {
        auto entry = harness->threads().hot_thread(kThread).value();
        entry.last_resumed = std::chrono::steady_clock::now() - age;
        harness->threads().put_hot_thread(kThread, std::move(entry));
    }
    void set_mtime(std::string const& file, std::int64_t unix_ms)
    {
        auto const path = core_dir() / file;
        if (!std::filesystem::exists(path))
            std::ofstream(path) << "{}";
        auto const since_epoch = std::chrono::milliseconds(unix_ms);
        std::filesystem::last_write_time(
            path, std::chrono::file_clock::from_sys(std::chrono::sys_time<std::chrono::milliseconds>(since_epoch)));
    }

    std::filesystem::path folder;
};

TEST_F(WarmResume, ASecondTurnWithinTheWindowIsHotAndRestartsTheWindow)
{
    scenario.write();
    auto const first = ZOLK_ASSERT_OK(warm());
    EXPECT_EQ(json_string_member(first["thread"], "id"), kThread);  // the resume's answer, unchanged
    age_entry(std::chrono::seconds(599));

    auto const second = ZOLK_ASSERT_OK(warm());
    EXPECT_EQ(compact_json(second), R"({"contextKept":true,"hot":true})");
    EXPECT_EQ(resumes(), 1u);
    // The hot use restarted the window: another 599 seconds later the thread is still hot.
    EXPECT_GT(hot_entry()->last_resumed, std::chrono::steady_clock::now() - std::chrono::seconds(5));
    age_entry(std::chrono::seconds(599));
    EXPECT_TRUE(ZOLK_ASSERT_OK(warm()).value("hot", false));
    age_entry(kWarmWindow);
    EXPECT_FALSE(ZOLK_ASSERT_OK(warm()).contains("hot"));
    EXPECT_EQ(resumes(), 2u);
}

TEST_F(WarmResume, AnyChangeOfTheStampMakesTheNextTurnResume)
{
    scenario.write();
    struct Change {
        char const* name;
        std::function<void()> apply;
        std::string instructions = "Sé breve.";
    };
    std::int64_t mtime = 1'700'000'000'000;
    std::vector<Change> const changes{
        {"mcp servers", [&] { set_mtime("mcp-servers.json", ++mtime); }},
        {"model settings", [&] { set_mtime("model-settings.json", ++mtime); }},
        {"engine choice", [&] { set_mtime("engine.json", ++mtime); }},
        {"model plan", [&] { set_mtime("model-plan.json", ++mtime); }},
        {"model plan edited again", [&] { set_mtime("model-plan.json", ++mtime); }},
        {"other instructions", [] {}, "Sé muy breve."},
        {"reconnection", [&] { run(stop_engine(*harness)); }},
    };
    ZOLK_ASSERT_OK(warm());
    std::size_t expected = resumes();
    for (auto const& change : changes) {
        change.apply();
        ZOLK_ASSERT_OK(warm(change.instructions));
        EXPECT_EQ(resumes(), ++expected) << change.name;
        EXPECT_TRUE(ZOLK_ASSERT_OK(warm(change.instructions)).value("hot", false)) << change.name;
    }
}

TEST_F(WarmResume, AContextLostOrAFailedResumeDoesNotMakeTheThreadHot)
{
    Json lost = thread_answer(kThread, folder.string(), "fake-model", "medium");
    lost["contextKept"] = false;
    scenario.rule({.method = "thread/resume", .nth = 1, .then = {step::reply(lost)}})
        .rule({.method = "thread/resume", .nth = 3, .then = {step::error(-32000, "no")}})
        .write();

    EXPECT_FALSE(ZOLK_ASSERT_OK(warm())["contextKept"].get<bool>());
    EXPECT_FALSE(hot_entry());
    ZOLK_ASSERT_OK(warm());  // resumed again, now kept
    EXPECT_EQ(resumes(), 2u);

    // A failed resume leaves the entry as it was, cold included.
    age_entry(kWarmWindow);
    auto const before = hot_entry();
    EXPECT_TRUE(is_error_code(warm(), "rpc_rejected"));
    ASSERT_TRUE(hot_entry());
    EXPECT_EQ(hot_entry()->stamp, before->stamp);
    EXPECT_EQ(hot_entry()->last_resumed, before->last_resumed);
}

TEST_F(WarmResume, TheStampJoinsTheConnectionTheInstructionsAndTheSettingsTimes)
{
    scenario.write();
    ZOLK_ASSERT_OK(run(connect_engine(harness)));
    set_mtime("model-settings.json", 1'700'000'000'123);
    auto const generation = harness->operations().connection().text();
    EXPECT_EQ(resume_stamp(*harness, "Hola"), generation + "|" + sha256_hex("Hola") + "|0|1700000000123|0|0");
    EXPECT_EQ(file_modified_ms(dir.path(), "model-settings.json"), 1'700'000'000'123u);
    EXPECT_EQ(file_modified_ms(dir.path(), "missing.json"), 0u);
    set_mtime("engine.json", -5'000);  // before 1970
    EXPECT_EQ(file_modified_ms(dir.path(), "engine.json"), 0u);
}

}  // namespace
}  // namespace zolk::harness
