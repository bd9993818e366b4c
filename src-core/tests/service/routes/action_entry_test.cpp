// The POSTs the service answers at its entry, before the action dispatcher: the window, the interface's friction and
// log, the fast send of a chat's message and the chat actions not built yet; every other path goes on to the
// service's request entry.
#include <cstdlib>
#include <fstream>
#include <mutex>

#include <gtest/gtest.h>

#include "foundation/uuid.hpp"
#include "service/routes/route_entry_fixture.hpp"
#include "service/send_path_fixture.hpp"
#include "window_host/window_host.hpp"

namespace zolk::service::testing {
namespace {

using zolk::testing::is_error;

constexpr std::string_view kNotBuilt = "Esta acción todavía no está implementada.";

// A main window that records what it was asked and answers at once.
class FakeWindowHost final : public window_host::WindowHost {
public:
    Result<Json> window_state() override { return Json{{"visible", true}}; }
    Result<Json> window_action(std::string_view action) override
    {
        record("window_action " + std::string(action));
        return Json{{"action", std::string(action)}};
    }
    Result<Json> open_in_default_browser(std::string_view url) override
    {
        record("open_in_default_browser " + std::string(url));
        return Json{{"connected", false}, {"requested", true}};
    }
    Result<Json> begin_engine_login(std::string_view login_id) override
    {
        record("begin_engine_login " + std::string(login_id));
        return Json{{"opened", true}};
    }
    Result<Json> set_interface_zoom(double zoom) override
    {
        record("set_interface_zoom " + std::to_string(zoom));
        return Json{{"zoom", zoom}};
    }
    Result<window_host::CapturedImage> capture_main_window() override
    {
        record("capture_main_window");
        return std::unexpected(core_error("capture_minimized", "La ventana está minimizada.", 409));
    }

    std::vector<std::string> calls()
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    void record(std::string call)
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(std::move(call));
    }

    std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

class ActionEntry : public RouteEntryFixture {
public:
    void TearDown() override { unsetenv("ZOLK_FRICTION_DIR"); }

    // The answer as the server writes it: the value, or the error form.
    static std::string answer_text(Result<Json> const& answer)
    {
        if (answer)
            return compact_json(*answer);
        return compact_json(Json{{"code", answer.error().code}, {"error", answer.error().message}});
    }

    Result<Json> post_text(std::string_view path, std::string_view body, ServerContext const& server = {})
    {
        return post(path, Json::parse(body), server);
    }
};

// ---- Paths handed on. ----

TEST_F(ActionEntry, APathNoActionOrRouteTakesAnswersThatItIsNotBuilt)
{
    EXPECT_TRUE(is_error(post("/api/v2/no-such-action", Json::object()), "not_available", 503, kNotBuilt));
}

TEST_F(ActionEntry, ChatActionsThatAreNotBuiltSayNotAvailable)
{
    for (std::string const action : {"edit-last", "warm", "cool"}) {
        EXPECT_TRUE(is_error(post("/api/v2/chats/c1/" + action, Json{{"text", "x"}}), "not_available", 503,
                             kNotBuilt))
            << action;
    }
}

TEST_F(ActionEntry, OnlyAChatPathOfSixSegmentsIsASendAndAnEmptyChatIdIsStillOne)
{
    Json const body = {{"operation_id", "00000000-0000-4000-8000-000000000000"}, {"text", "x"}};
    // The fast send looks the chat up; the service's router does not know a send with a trailing slash.
    EXPECT_TRUE(is_error(post("/api/v2/chats/nope/send", body), "not_found", 404, "Este chat no existe."));
    EXPECT_TRUE(is_error(post("/api/v2/chats//send", body), "not_found", 404, "Este chat no existe."));
    EXPECT_TRUE(is_error(post("/api/v2/chats/nope/send/", body), "not_available", 503, kNotBuilt));
}

// ---- The interface's own log and friction. ----

TEST_F(ActionEntry, TheInterfacesLogLineGoesToTheDailyLog)
{
    auto const answer = post_text("/api/v2/debug-log", R"({"event":"ui.probe","level":"info","message":"hola"})");
    EXPECT_EQ(answer_text(answer), R"({"logged":true,"ok":true})");
    EXPECT_NE(debug_log_text().find(R"("event":"ui.probe")"), std::string::npos);
}

TEST_F(ActionEntry, OpeningTheLogFolderTakesOnlyTheEmptyObject)
{
    for (std::string const body : {"[]", R"({"x":1})", R"("")"})
        EXPECT_TRUE(is_error(post_text("/api/v2/debug-log/open", body), "invalid_input", 409, kGenericErrorMessage))
            << body;
}

TEST_F(ActionEntry, InterfaceFrictionIsWrittenOnlyWhereAFrictionFolderIsKnown)
{
    std::string const body = R"({"detail":{"ms":812},"kind":"ui.slow_action"})";
    EXPECT_EQ(answer_text(post_text("/api/v2/friction", body)), R"({"logged":false,"ok":true})");

    auto const folder = dir.path() / "friction-home";
    setenv("ZOLK_FRICTION_DIR", folder.c_str(), 1);
    EXPECT_EQ(answer_text(post_text("/api/v2/friction", body)), R"({"logged":true,"ok":true})");
    std::ifstream journal(folder / "friction.jsonl");
    std::string line;
    ASSERT_TRUE(std::getline(journal, line));
    Json const event = Json::parse(line);
    EXPECT_EQ(event["kind"], "ui.slow_action");
    EXPECT_EQ(event["ms"], 812);

    EXPECT_TRUE(is_error(post_text("/api/v2/friction", R"({"kind":"ui.unknown"})"), "invalid_input", 409,
                         kGenericErrorMessage));
}

TEST_F(ActionEntry, AFrictionReportStoresTheInterfacesStateAndTheCapturesOutcome)
{
    auto host = std::make_shared<FakeWindowHost>();
    ServerContext const server{.csrf_token = {}, .window_host = host};
    auto const folder = dir.path() / "friction-home";
    setenv("ZOLK_FRICTION_DIR", folder.c_str(), 1);

    std::string const body =
        R"({"chat":{"id":"c7"},"console":["uno"],"events":[{"e":1}],"when":"2026-03-04/10-11-12"})";
    auto const first = post_text("/api/v2/friction/report", body, server);
    auto const second = post_text("/api/v2/friction/report", body, server);

    EXPECT_EQ(answer_text(first), R"({"capture":false,"folder":"friction/2026-03-04/10-11-12","ok":true})");
    EXPECT_EQ(answer_text(second), R"({"capture":false,"folder":"friction/2026-03-04/10-11-12-2","ok":true})");
    auto const report = folder / "friction" / "2026-03-04" / "10-11-12";
    std::ifstream chat(report / "chat.json");
    EXPECT_EQ(Json::parse(chat), (Json{{"id", "c7"}}));
    EXPECT_TRUE(std::filesystem::exists(report / "console.json"));
    EXPECT_TRUE(std::filesystem::exists(report / "events.json"));
    EXPECT_EQ(host->calls(), (std::vector<std::string>{"capture_main_window", "capture_main_window"}));

    std::ifstream journal(folder / "friction.jsonl");
    std::string line;
    ASSERT_TRUE(std::getline(journal, line));
    Json const event = Json::parse(line);
    EXPECT_EQ(event["kind"], "report");
    EXPECT_EQ(event["capture_error"], "capture_minimized");
    EXPECT_EQ(event["chat_id"], "c7");

    EXPECT_TRUE(is_error(post_text("/api/v2/friction/report", R"({"chat":[],"console":[],"events":[]})", server),
                         "invalid_input", 409, kGenericErrorMessage));
}

// ---- Window control. ----

struct WindowCase {
    std::string name;
    std::string body;
    std::string answer;              // the whole answer, the error form for an error
    std::vector<std::string> calls;  // what reached the window
};

void PrintTo(WindowCase const& c, std::ostream* out)
{
    *out << c.name;
}

std::vector<WindowCase> window_cases()
{
    std::string const invalid_action =
        compact_json(Json{{"code", "invalid_window_action"}, {"error", kGenericErrorMessage}});
    std::string const invalid_zoom =
        compact_json(Json{{"code", "invalid_zoom"}, {"error", "Ese tamaño de la interfaz no existe."}});
    std::string const long_service(129, 's');
    return {
        {"NamedActionAlone", R"({"action":"minimize"})", R"({"action":"minimize"})", {"window_action minimize"}},
        {"NamedActionWithAnotherKey", R"({"action":"minimize","extra":true})", invalid_action, {}},
        {"ZoomNearAStepSetsTheStep", R"({"action":"set_zoom","factor":1.2499})", R"({"zoom":1.25})",
         {"set_interface_zoom 1.250000"}},
        {"ZoomAsAnInteger", R"({"action":"set_zoom","factor":2})", R"({"zoom":2.0})",
         {"set_interface_zoom 2.000000"}},
        {"ZoomOffEveryStep", R"({"action":"set_zoom","factor":1.26})", invalid_zoom, {}},
        {"ZoomAsText", R"({"action":"set_zoom","factor":"1.25"})", invalid_zoom, {}},
        {"ZoomWithoutFactor", R"({"action":"set_zoom","x":1})", invalid_zoom, {}},
        {"ZoomWithThreeKeys", R"({"action":"set_zoom","factor":1,"x":0})", invalid_action, {}},
        {"VoiceActionWhileVoiceIsOff", R"({"action":"voice_toggle","x":1})",
         compact_json(Json{{"code", "voice_off"}, {"error", "El modo de voz no está activado en este equipo."}}),
         {}},
        {"LoginOpened", R"({"action":"open_login","login_id":"login-1"})", R"({"opened":true})",
         {"begin_engine_login login-1"}},
        {"LoginIdWithAControlCharacter", R"({"action":"open_login","login_id":"a\u0085b"})", invalid_action, {}},
        {"ServiceIdTooLong",
         R"({"account_id":"a1","action":"open_integration","service_id":")" + long_service + R"("})",
         invalid_action, {}},
        {"ServiceIdWithADot", R"({"account_id":"a1","action":"open_integration","service_id":"g.mail"})",
         invalid_action, {}},
        {"IntegrationWithoutPendingConnections",
         R"({"account_id":"a1","action":"open_integration","service_id":"gmail"})",
         compact_json(Json{{"code", "not_available"}, {"error", kNotBuilt}}), {}},
        {"ActionThatIsNotText", R"({"action":5})", invalid_action, {}},
        {"BodyThatIsNotAnObject", R"(["minimize"])", invalid_action, {}},
    };
}

class WindowControl : public ActionEntry, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(WindowControl, ChecksTheActionBeforeTheWindowIsAsked)
{
    auto host = std::make_shared<FakeWindowHost>();
    WindowCase const& c = GetParam();
    auto const answer = post_text("/api/v2/window", c.body, ServerContext{.csrf_token = {}, .window_host = host});
    EXPECT_EQ(answer_text(answer), c.answer);
    EXPECT_EQ(host->calls(), c.calls);
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowControl, ::testing::ValuesIn(window_cases()),
                         [](auto const& info) { return info.param.name; });

TEST_F(ActionEntry, WithoutAWindowHostAWindowActionIsUnavailable)
{
    EXPECT_TRUE(is_error(post_text("/api/v2/window", R"({"action":"minimize"})"), "window_unavailable", 409,
                         kGenericErrorMessage));
    // The body's shape is checked first.
    EXPECT_TRUE(is_error(post_text("/api/v2/window", R"({"x":1})"), "invalid_window_action", 409,
                         kGenericErrorMessage));
}

TEST_F(ActionEntry, AVoiceActionReachesTheWindowOnceVoiceModeIsOn)
{
    auto host = std::make_shared<FakeWindowHost>();
    auto const feature = core_dir() / "voice" / "feature.json";
    std::filesystem::create_directories(feature.parent_path());
    std::ofstream(feature) << R"({"on":true})";
    ZOLK_ASSERT_OK(post_text("/api/v2/window", R"({"action":"voice_toggle"})",
                             ServerContext{.csrf_token = {}, .window_host = host}));
    EXPECT_EQ(host->calls(), (std::vector<std::string>{"window_action voice_toggle"}));
}

// ---- Sending. ----

using FastSendEntry = SendPathFixture;

TEST_F(FastSendEntry, ASendIsAcceptedAndItsTurnStartsOnTheEngine)
{
    scenario.on("turn/start", {zolk::testing::fake_step::reply(turn_answer("u1"))});
    start_engine();
    add_chat("chat-1", "thread-1");
    (void)add_thread("thread-1");

    std::string const id = new_uuid_v4();
    Json const body = {{"operation_id", id}, {"text", "Hola"}};
    Json const answer =
        ZOLK_ASSERT_OK(run(answer_action(*service, ServerContext{}, "/api/v2/chats/chat-1/send", body)));
    EXPECT_EQ(answer["accepted"], true);
    EXPECT_EQ(answer["chat_id"], "chat-1");
    EXPECT_EQ(answer["operation"]["key"], id);
    ASSERT_TRUE(eventually([&] { return !sent("turn/start").empty(); }));
    Json const start = sent("turn/start")[0];
    EXPECT_EQ(start["threadId"], "thread-1");
    EXPECT_EQ(start["input"], Json::array({{{"text", "Hola"}, {"type", "text"}}}));
}

}  // namespace
}  // namespace zolk::service::testing
