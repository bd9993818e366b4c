#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/clock.hpp"
#include "friction/friction_journal.hpp"
#include "friction/friction_report.hpp"
#include "friction/ui_friction.hpp"
#include "support/result_assertions.hpp"
#include "support/temp_dir.hpp"

namespace zolk::friction {
namespace {

namespace fs = std::filesystem;
using zolk::testing::is_error;

constexpr std::int64_t kMarch4At050607089 = 1'772'600'767'089;  // 2026-03-04T05:06:07.089Z
constexpr std::int64_t kMarch4At050700000 = 1'772'600'820'000;  // the next clock minute

std::vector<Json> journal(fs::path const& file)
{
    std::vector<Json> events;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        events.push_back(Json::parse(line));
    return events;
}

class FrictionJournal : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_build_identity_for_testing();
        reset_ui_friction_window_for_testing();
        unsetenv("ZOLK_FRICTION_DIR");
    }

    void TearDown() override
    {
        reset_build_identity_for_testing();
        unsetenv("ZOLK_FRICTION_DIR");
    }

    std::vector<Json> events() { return journal(m_dir.path() / "friction.jsonl"); }

    testing::TempDir m_dir;
    ManualClock m_clock{kMarch4At050607089};
};

TEST_F(FrictionJournal, AWritersMembersNeverReplaceTheEventsOwn)
{
    append_friction_line(m_dir.path(), "core.error", Json{{"kind", "x"}, {"route", "/api/v2/x"}, {"t", 1}}, m_clock);
    set_build_identity(BuildIdentity{.kind = "official", .version = "1.2.3"});
    set_build_identity(BuildIdentity{.kind = "later", .version = "9"});
    append_friction_line(m_dir.path(), "send.refused", Json::array({1}), m_clock);

    auto const written = events();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0], (Json{{"kind", "core.error"}, {"route", "/api/v2/x"}, {"t", "2026-03-04T05:06:07.089Z"}}));
    EXPECT_EQ(written[1], (Json{{"channel", "official"},
                                {"kind", "send.refused"},
                                {"t", "2026-03-04T05:06:07.089Z"},
                                {"version", "1.2.3"}}));
}

TEST_F(FrictionJournal, AFullJournalIsRotatedBeforeTheNextEvent)
{
    auto const current = m_dir.path() / "friction.jsonl";
    std::ofstream(m_dir.path() / "friction.1.jsonl") << "older\n";
    std::ofstream(current) << "full\n";
    fs::resize_file(current, kMaxFrictionFileBytes);

    append_friction_line(m_dir.path(), "core.error", Json::object(), m_clock);

    EXPECT_EQ(fs::file_size(m_dir.path() / "friction.1.jsonl"), kMaxFrictionFileBytes);
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0]["kind"], "core.error");
}

TEST_F(FrictionJournal, TheFolderComesFromTheEnvironmentOrOnceTheBuildIsKnownFromHome)
{
    EXPECT_FALSE(friction_dir());
    record_friction_event("core.error", Json::object(), m_clock);  // dropped, nowhere to go

    setenv("ZOLK_FRICTION_DIR", m_dir.path().c_str(), 1);
    EXPECT_EQ(friction_dir(), m_dir.path());
    record_friction_event("core.error", Json{{"status", 500}}, m_clock);
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0]["status"], 500);

    unsetenv("ZOLK_FRICTION_DIR");
    set_build_identity(BuildIdentity{.kind = "official", .version = "1"});
    char const* profile = std::getenv("USERPROFILE");
    char const* home = profile != nullptr ? profile : std::getenv("HOME");
    if (home != nullptr)
        EXPECT_EQ(friction_dir(), fs::path(home) / ".zolk");
}

// ---- The interface's friction. ----

struct UiCase {
    std::string name;
    Json body;
};

void PrintTo(UiCase const& c, std::ostream* out)
{
    *out << c.name;
}

class UiFrictionRefusals : public FrictionJournal, public ::testing::WithParamInterface<UiCase> {};

TEST_P(UiFrictionRefusals, RefusesABodyOutsideItsShapeAndWritesNothing)
{
    EXPECT_TRUE(is_error(write_ui_friction(m_dir.path(), GetParam().body, m_clock), "invalid_input", 409,
                         kGenericErrorMessage));
    EXPECT_FALSE(fs::exists(m_dir.path() / "friction.jsonl"));
}

std::vector<UiCase> ui_refusals()
{
    Json thirteen = Json::object();
    for (int i = 0; i < 13; ++i)
        thirteen["m" + std::to_string(i)] = i;
    return {
        {"UnknownKind", Json{{"kind", "ui.other"}}},
        {"NoKind", Json{{"detail", Json::object()}}},
        {"ThirteenDetailMembers", Json{{"detail", thirteen}, {"kind", "ui.error"}}},
        {"NullDetailValue", Json{{"detail", {{"x", nullptr}}}, {"kind", "ui.error"}}},
        {"ArrayDetailValue", Json{{"detail", {{"x", Json::array()}}}, {"kind", "ui.error"}}},
        {"ExtraMember", Json{{"kind", "ui.error"}, {"t", 1}}},
        {"NotAnObject", Json::array()},
    };
}

INSTANTIATE_TEST_SUITE_P(Cases, UiFrictionRefusals, ::testing::ValuesIn(ui_refusals()),
                         [](auto const& info) { return info.param.name; });

TEST_F(FrictionJournal, TheInterfacesDetailBecomesTheEventsOwnMembersCut)
{
    std::string const long_name(50, 'n');
    Json const body{{"detail", {{long_name, std::string(500, 'x')}, {"ok", true}, {"ms", 812.5}}},
                    {"kind", "ui.dead_click"}};
    EXPECT_EQ(ZOLK_ASSERT_OK(write_ui_friction(m_dir.path(), body, m_clock)), (Json{{"logged", true}, {"ok", true}}));

    auto const written = events();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0]["kind"], "ui.dead_click");
    EXPECT_EQ(written[0][std::string(40, 'n')], std::string(400, 'x'));
    EXPECT_EQ(written[0]["ok"], true);
    EXPECT_EQ(written[0]["ms"], 812.5);
}

TEST_F(FrictionJournal, AtMost120InterfaceEventsAreWrittenPerClockMinute)
{
    Json const body{{"kind", "ui.error"}};
    for (std::size_t i = 0; i < kUiFrictionPerMinute; ++i)
        ZOLK_ASSERT_OK(write_ui_friction(m_dir.path(), body, m_clock));
    EXPECT_EQ(ZOLK_ASSERT_OK(write_ui_friction(m_dir.path(), body, m_clock)), (Json{{"logged", false}, {"ok", true}}));
    m_clock.set_unix_ms(kMarch4At050700000);
    EXPECT_EQ(ZOLK_ASSERT_OK(write_ui_friction(m_dir.path(), body, m_clock)), (Json{{"logged", true}, {"ok", true}}));
    EXPECT_EQ(events().size(), kUiFrictionPerMinute + 1);
}

TEST_F(FrictionJournal, WithoutAFolderTheInterfacesFrictionIsNotLoggedWhateverItsBody)
{
    EXPECT_EQ(ZOLK_ASSERT_OK(record_ui_friction(Json{{"kind", "nonsense"}}, m_clock)),
              (Json{{"logged", false}, {"ok", true}}));
}

// ---- Friction reports. ----

Json report_body(Json chat, Json when = nullptr)
{
    Json body{{"chat", std::move(chat)}, {"console", Json::array({"log"})}, {"events", Json::array()}};
    if (!when.is_null())
        body["when"] = std::move(when);
    return body;
}

TEST_F(FrictionJournal, AReportWithoutAUsableWhenIsFiledUnderTheCurrentUtcTime)
{
    Json const answer = ZOLK_ASSERT_OK(
        write_friction_report(m_dir.path(), report_body(Json{{"id", 42}}, "2026-3-4/10-11-12"), {}, m_clock));
    EXPECT_EQ(answer, (Json{{"capture", false}, {"folder", "friction/2026-03-04/05-06-07"}, {"ok", true}}));
    auto const folder = m_dir.path() / "friction" / "2026-03-04" / "05-06-07";
    std::ifstream chat(folder / "chat.json");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(chat), {}), "{\n  \"id\": 42\n}");

    auto const written = events();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0]["kind"], "report");
    EXPECT_EQ(written[0]["chat_id"], 42);
    EXPECT_EQ(written[0]["capture_error"], "no_window");
    EXPECT_EQ(written[0]["folder"], "friction/2026-03-04/05-06-07");
}

TEST_F(FrictionJournal, ReportsOfTheSameSecondGetNumberedFolders)
{
    for (std::string const expected : {"10-11-12", "10-11-12-2", "10-11-12-3"}) {
        Json const answer = ZOLK_ASSERT_OK(
            write_friction_report(m_dir.path(), report_body(nullptr, "9999-99-99/10-11-12"), {}, m_clock));
        EXPECT_EQ(answer["folder"], "friction/9999-99-99/" + expected);
    }
    EXPECT_TRUE(events()[0]["chat_id"].is_null());
}

TEST_F(FrictionJournal, ACaptureProblemNeverFailsTheReport)
{
    CaptureOutcome const minimized = core_error("capture_minimized", "minimizada", 409);
    CaptureOutcome const image =
        window_host::CapturedImage{.width = 2, .height = 2, .pixels = std::vector<std::uint8_t>(16)};
    ZOLK_ASSERT_OK(write_friction_report(m_dir.path(), report_body(nullptr), minimized, m_clock));
    Json const answer = ZOLK_ASSERT_OK(write_friction_report(m_dir.path(), report_body(nullptr), image, m_clock));
    EXPECT_EQ(answer["capture"], false);

    auto const written = events();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0]["capture_error"], "capture_minimized");
    EXPECT_EQ(written[1]["capture_error"], "capture_unwritable");
    EXPECT_FALSE(fs::exists(m_dir.path() / answer["folder"].get<std::string>() / "capture.png"));
}

TEST_F(FrictionJournal, AReportOutsideItsShapeOrWithoutAFolderIsRefused)
{
    for (Json const& body : {Json{{"console", Json::array()}, {"events", Json::array()}},
                             report_body(Json::array()),
                             Json{{"chat", nullptr}, {"console", Json::object()}, {"events", Json::array()}},
                             Json{{"chat", nullptr}, {"console", Json::array()}, {"events", Json::array()}, {"x", 1}}})
        EXPECT_TRUE(is_error(write_friction_report(m_dir.path(), body, {}, m_clock), "invalid_input", 409,
                             kGenericErrorMessage))
            << body;
    EXPECT_TRUE(is_error(create_friction_report(report_body(nullptr), {}, m_clock), "friction_unavailable", 409,
                         kGenericErrorMessage));
    EXPECT_FALSE(fs::exists(m_dir.path() / "friction"));
}

}  // namespace
}  // namespace zolk::friction
