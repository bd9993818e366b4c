#include <cstdlib>
#include <fstream>
#include <mutex>

#include <gtest/gtest.h>

#include "foundation/uuid.hpp"
#include "harness/connect_engine.hpp"
#include "harness/engine_stop.hpp"
#include "harness/settle_fixture.hpp"
#include "server/post_entry.hpp"
#include "server/server_fixture.hpp"
#include "service/send_path_fixture.hpp"
#include "support/eventually.hpp"
#include "window_host/window_host.hpp"

namespace zolk::server::testing {
namespace {

namespace step = zolk::testing::fake_step;

constexpr std::string_view kJsonRequired = "Se requiere una solicitud JSON.";
constexpr std::string_view kTooLarge = "Solicitud demasiado grande.";
constexpr std::string_view kInvalidJson = "Solicitud JSON inválida.";
constexpr std::string_view kNotBuilt = "Esta acción todavía no está implementada.";

// `text` followed by spaces up to `size` bytes: still one JSON value, of exactly that size.
std::string padded(std::string text, std::size_t size)
{
    text.resize(size, ' ');
    return text;
}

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

class PostEntry : public ServerFixture {
public:
    void TearDown() override
    {
        ServerFixture::TearDown();
        unsetenv("ZOLK_FRICTION_DIR");
    }

    // A POST with the whole write proof, the body and the content type (none when empty).
    HttpReply post(std::string target, std::optional<std::string> body,
                   std::string content_type = "application/json")
    {
        HttpRequest http_request = api_request("POST", std::move(target));
        if (!content_type.empty())
            http_request.headers.emplace_back("Content-Type", std::move(content_type));
        http_request.body = std::move(body);
        return send(port, http_request);
    }

    static std::string error_body(std::string_view code, std::string_view message)
    {
        return compact_json(Json{{"code", code}, {"error", message}});
    }
};

// ---- Content type, ceilings and JSON. ----

struct BodyCase {
    std::string name;
    std::string target;
    std::string content_type;  // empty: no header
    std::optional<std::string> body;
    unsigned status;
    std::string code;
    std::string message;
};

void PrintTo(BodyCase const& c, std::ostream* out)
{
    *out << c.name;
}

std::vector<BodyCase> body_cases()
{
    std::string const window = R"({"action":"minimize"})";
    std::string const send = "/api/v2/chats/c1/send";
    std::string const unavailable(kGenericErrorMessage);
    return {
        {"NoContentTypeWithAnEmptyBody", send, "", "", 400, "invalid_input", std::string(kJsonRequired)},
        {"NoContentTypeAndNoBody", send, "", std::nullopt, 400, "invalid_input", std::string(kJsonRequired)},
        {"JsonWithACharset", "/api/v2/window", "application/json; charset=utf-8", window, 400, "invalid_input",
         std::string(kJsonRequired)},
        {"JsonInOtherLetterCase", "/api/v2/window", "Application/JSON", window, 400, "invalid_input",
         std::string(kJsonRequired)},
        {"PlainText", "/api/v2/window", "text/plain", window, 400, "invalid_input", std::string(kJsonRequired)},
        {"EmptyBody", send, "application/json", "", 400, "invalid_input", std::string(kInvalidJson)},
        {"TextAfterTheValue", send, "application/json", "{} x", 400, "invalid_input", std::string(kInvalidJson)},
        {"NotJson", send, "application/json", "{\"text\":", 400, "invalid_input", std::string(kInvalidJson)},
        {"BodyOfExactlyTheCeilingIsRead", "/api/v2/window", "application/json", padded(window, 128'000), 409,
         "window_unavailable", unavailable},
        {"BodyOneByteOverTheCeiling", "/api/v2/window", "application/json", padded(window, 128'001), 400,
         "invalid_input", std::string(kTooLarge)},
        {"SendOneByteOverTheCeiling", send, "application/json", padded("{}", 128'001), 400, "invalid_input",
         std::string(kTooLarge)},
        {"ProgramsPathOneByteOverTheCeiling", "/api/v2/chats/c1/programs", "application/json",
         padded("{}", 128'001), 400, "invalid_input", std::string(kTooLarge)},
        {"ImportsOneByteOverTheirCeiling", "/api/v2/imports/start", "application/json",
         padded("{}", 2'097'153), 400, "invalid_input", std::string(kTooLarge)},
    };
}

class PostEntryBodies : public PostEntry, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(PostEntryBodies, RefusesWhatIsNotOneJsonValueWithinThePathsCeiling)
{
    serve_with_window(nullptr);
    BodyCase const& c = GetParam();
    HttpReply const reply = post(c.target, c.body, c.content_type);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body, error_body(c.code, c.message));
}

INSTANTIATE_TEST_SUITE_P(Cases, PostEntryBodies, ::testing::ValuesIn(body_cases()),
                         [](auto const& info) { return info.param.name; });

TEST_F(PostEntry, PathsWithLargerCeilingsReadBodiesBeyondTheDefault)
{
    serve_with_window(nullptr);
    for (std::string const target :
         {"/api/v2/credentials", "/api/v2/memory/user", "/api/v2/imports/start", "/api/v2/attachments",
          "/api/v2/attachments/annotation"}) {
        HttpReply const reply = post(target, padded("{}", 128'001));
        EXPECT_NE(reply.status, 0u) << target;
        EXPECT_EQ(reply.body.find(kTooLarge), std::string::npos) << target << ": " << reply.body;
        EXPECT_EQ(reply.body.find(kJsonRequired), std::string::npos) << target;
    }
}

// ---- Paths handed on. ----

TEST_F(PostEntry, APathNoActionOrRouteTakesAnswersThatItIsNotBuilt)
{
    serve_with_window(nullptr);
    HttpReply const reply = post("/api/v2/no-such-action", "{}");
    EXPECT_EQ(reply.status, 503u);
    EXPECT_EQ(reply.body, error_body("not_available", kNotBuilt));
    EXPECT_EQ(reply.header("content-type"), "application/json");
}

TEST_F(PostEntry, ChatActionsThatAreNotBuiltSayNotAvailable)
{
    serve_with_window(nullptr);
    for (std::string const action : {"edit-last", "warm", "cool"}) {
        HttpReply const reply = post("/api/v2/chats/c1/" + action, R"({"text":"x"})");
        EXPECT_EQ(reply.status, 503u) << action;
        EXPECT_EQ(reply.body, error_body("not_available", kNotBuilt)) << action;
    }
}

TEST_F(PostEntry, OnlyAChatPathOfSixSegmentsIsASendAndAnEmptyChatIdIsStillOne)
{
    serve_with_window(nullptr);
    std::string const body = R"({"operation_id":"00000000-0000-4000-8000-000000000000","text":"x"})";
    std::string const no_chat = error_body("not_found", "Este chat no existe.");
    // The fast send looks the chat up; the service's router does not know a send with a trailing slash.
    EXPECT_EQ(post("/api/v2/chats/nope/send", body).body, no_chat);
    EXPECT_EQ(post("/api/v2/chats//send", body).body, no_chat);
    HttpReply const trailing = post("/api/v2/chats/nope/send/", body);
    EXPECT_EQ(trailing.status, 503u);
    EXPECT_EQ(trailing.body, error_body("not_available", kNotBuilt));
}

// ---- The interface's own log and friction. ----

TEST_F(PostEntry, TheInterfacesLogLineGoesToTheDailyLog)
{
    serve_with_window(nullptr);
    HttpReply const reply = post("/api/v2/debug-log", R"({"event":"ui.probe","level":"info","message":"hola"})");
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body, R"({"logged":true,"ok":true})");
    EXPECT_NE(debug_log_text().find(R"("event":"ui.probe")"), std::string::npos);
}

TEST_F(PostEntry, OpeningTheLogFolderTakesOnlyTheEmptyObject)
{
    serve_with_window(nullptr);
    for (std::string const body : {"[]", R"({"x":1})", R"("")"}) {
        HttpReply const reply = post("/api/v2/debug-log/open", body);
        EXPECT_EQ(reply.status, 409u) << body;
        EXPECT_EQ(reply.body, error_body("invalid_input", kGenericErrorMessage)) << body;
    }
}

TEST_F(PostEntry, InterfaceFrictionIsWrittenOnlyWhereAFrictionFolderIsKnown)
{
    serve_with_window(nullptr);
    std::string const body = R"({"detail":{"ms":812},"kind":"ui.slow_action"})";
    HttpReply const without = post("/api/v2/friction", body);
    EXPECT_EQ(without.body, R"({"logged":false,"ok":true})");

    auto const folder = dir.path() / "friction-home";
    setenv("ZOLK_FRICTION_DIR", folder.c_str(), 1);
    HttpReply const with = post("/api/v2/friction", body);
    EXPECT_EQ(with.body, R"({"logged":true,"ok":true})");
    std::ifstream journal(folder / "friction.jsonl");
    std::string line;
    ASSERT_TRUE(std::getline(journal, line));
    Json const event = Json::parse(line);
    EXPECT_EQ(event["kind"], "ui.slow_action");
    EXPECT_EQ(event["ms"], 812);

    HttpReply const refused = post("/api/v2/friction", R"({"kind":"ui.unknown"})");
    EXPECT_EQ(refused.status, 409u);
    EXPECT_EQ(refused.body, error_body("invalid_input", kGenericErrorMessage));
}

TEST_F(PostEntry, AFrictionReportStoresTheInterfacesStateAndTheCapturesOutcome)
{
    auto host = std::make_shared<FakeWindowHost>();
    serve_with_window(host);
    auto const folder = dir.path() / "friction-home";
    setenv("ZOLK_FRICTION_DIR", folder.c_str(), 1);

    std::string const body =
        R"({"chat":{"id":"c7"},"console":["uno"],"events":[{"e":1}],"when":"2026-03-04/10-11-12"})";
    HttpReply const first = post("/api/v2/friction/report", body);
    HttpReply const second = post("/api/v2/friction/report", body);

    EXPECT_EQ(first.status, 200u);
    EXPECT_EQ(first.body, R"({"capture":false,"folder":"friction/2026-03-04/10-11-12","ok":true})");
    EXPECT_EQ(second.body, R"({"capture":false,"folder":"friction/2026-03-04/10-11-12-2","ok":true})");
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

    HttpReply const refused = post("/api/v2/friction/report", R"({"chat":[],"console":[],"events":[]})");
    EXPECT_EQ(refused.status, 409u);
    EXPECT_EQ(refused.body, error_body("invalid_input", kGenericErrorMessage));
}

// ---- Window control. ----

struct WindowCase {
    std::string name;
    std::string body;
    unsigned status;
    std::string answer;                // the whole answer body
    std::vector<std::string> calls;    // what reached the window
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
        {"NamedActionAlone", R"({"action":"minimize"})", 200, R"({"action":"minimize"})",
         {"window_action minimize"}},
        {"NamedActionWithAnotherKey", R"({"action":"minimize","extra":true})", 409, invalid_action, {}},
        {"ZoomNearAStepSetsTheStep", R"({"action":"set_zoom","factor":1.2499})", 200, R"({"zoom":1.25})",
         {"set_interface_zoom 1.250000"}},
        {"ZoomAsAnInteger", R"({"action":"set_zoom","factor":2})", 200, R"({"zoom":2.0})",
         {"set_interface_zoom 2.000000"}},
        {"ZoomOffEveryStep", R"({"action":"set_zoom","factor":1.26})", 400, invalid_zoom, {}},
        {"ZoomAsText", R"({"action":"set_zoom","factor":"1.25"})", 400, invalid_zoom, {}},
        {"ZoomWithoutFactor", R"({"action":"set_zoom","x":1})", 400, invalid_zoom, {}},
        {"ZoomWithThreeKeys", R"({"action":"set_zoom","factor":1,"x":0})", 409, invalid_action, {}},
        {"VoiceActionWhileVoiceIsOff", R"({"action":"voice_toggle","x":1})", 404,
         compact_json(Json{{"code", "voice_off"}, {"error", "El modo de voz no está activado en este equipo."}}),
         {}},
        {"LoginOpened", R"({"action":"open_login","login_id":"login-1"})", 200, R"({"opened":true})",
         {"begin_engine_login login-1"}},
        {"LoginIdWithAControlCharacter", R"({"action":"open_login","login_id":"a\u0085b"})", 409, invalid_action,
         {}},
        {"ServiceIdTooLong",
         R"({"account_id":"a1","action":"open_integration","service_id":")" + long_service + R"("})", 409,
         invalid_action, {}},
        {"ServiceIdWithADot", R"({"account_id":"a1","action":"open_integration","service_id":"g.mail"})", 409,
         invalid_action, {}},
        {"IntegrationWithoutPendingConnections",
         R"({"account_id":"a1","action":"open_integration","service_id":"gmail"})", 503,
         compact_json(Json{{"code", "not_available"}, {"error", kNotBuilt}}), {}},
        {"ActionThatIsNotText", R"({"action":5})", 409, invalid_action, {}},
        {"BodyThatIsNotAnObject", R"(["minimize"])", 409, invalid_action, {}},
    };
}

class PostEntryWindow : public PostEntry, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(PostEntryWindow, ChecksTheActionBeforeTheWindowIsAsked)
{
    auto host = std::make_shared<FakeWindowHost>();
    serve_with_window(host);
    WindowCase const& c = GetParam();
    HttpReply const reply = post("/api/v2/window", c.body);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body, c.answer);
    EXPECT_EQ(host->calls(), c.calls);
}

INSTANTIATE_TEST_SUITE_P(Cases, PostEntryWindow, ::testing::ValuesIn(window_cases()),
                         [](auto const& info) { return info.param.name; });

TEST_F(PostEntry, WithoutAWindowHostAWindowActionIsUnavailable)
{
    serve_with_window(nullptr);
    HttpReply const reply = post("/api/v2/window", R"({"action":"minimize"})");
    EXPECT_EQ(reply.status, 409u);
    EXPECT_EQ(reply.body, error_body("window_unavailable", kGenericErrorMessage));
    // The body's shape is checked first.
    EXPECT_EQ(post("/api/v2/window", R"({"x":1})").body, error_body("invalid_window_action", kGenericErrorMessage));
}

TEST_F(PostEntry, AVoiceActionReachesTheWindowOnceVoiceModeIsOn)
{
    auto host = std::make_shared<FakeWindowHost>();
    serve_with_window(host);
    auto const feature = core_dir() / "voice" / "feature.json";
    std::filesystem::create_directories(feature.parent_path());
    std::ofstream(feature) << R"({"on":true})";
    HttpReply const reply = post("/api/v2/window", R"({"action":"voice_toggle"})");
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(host->calls(), (std::vector<std::string>{"window_action voice_toggle"}));
}

// ---- Sending. ----

// The server over a signed-in fake engine whose turns start.
class PostEntrySend : public PostEntry {
public:
    void SetUp() override
    {
        create(harness::testing::settle_settings());
        service = ZOLK_ASSERT_OK(open());
        service->send_waits = service::SendWaits{.poll = std::chrono::milliseconds(10),
                                                 .idle_limit = std::chrono::milliseconds(300),
                                                 .sync_passes = 3};
        interface_folder = dir / "ui-dist";
        std::filesystem::create_directories(interface_folder);
        listener.emplace(ZOLK_ASSERT_OK(LocalListener::bind(runtime->executor(), 0)));
        port = listener->port();
    }

    void TearDown() override
    {
        PostEntry::TearDown();
        if (harness)
            run(harness::stop_engine(*harness));
    }

    template <class... Args>
    void exec(std::string_view sql, Args const&... args)
    {
        auto lock = ZOLK_ASSERT_OK(service->store->lock());
        ZOLK_ASSERT_OK(lock->execute(sql, args...));
    }

    // A chat opened by the person and bound to an engine thread that the engine knows.
    void add_chat_with_thread(std::string const& chat_id, std::string const& thread_id)
    {
        exec(kInsertChat, chat_id, "Nuevo chat", thread_id, "ready", 1);
        exec("UPDATE desktop_chats SET opened_by='person' WHERE id=?1", chat_id);
        auto const folder = dir.path() / "workspaces" / thread_id;
        std::filesystem::create_directories(folder);
        harness->threads().register_thread(thread_id, std::filesystem::canonical(folder).string());
    }
};

TEST_F(PostEntrySend, ASendIsAcceptedAndItsTurnStartsOnTheEngine)
{
    exec("INSERT INTO desktop_profile(key,value) VALUES('personalization',?1)",
         std::string_view(R"({"completed":true,"name":"Zolk","stage":"complete"})"));
    scenario.on("turn/start", {step::reply(service::testing::turn_answer("u1"))});
    // An account kind the engine runs turns with.
    scenario.on("account/read", {step::reply(Json{{"account", {{"type", "rezivod"}}}})});
    scenario.write();
    auto connected = run(harness::connect_engine(harness));
    ASSERT_TRUE(connected.has_value()) << connected.error();
    add_chat_with_thread("chat-1", "thread-1");
    serve_with_window(nullptr);

    std::string const id = new_uuid_v4();
    HttpReply const reply =
        post("/api/v2/chats/chat-1/send", compact_json(Json{{"operation_id", id}, {"text", "Hola"}}));

    EXPECT_EQ(reply.status, 200u) << reply.body;
    Json const answer = Json::parse(reply.body);
    EXPECT_EQ(answer["accepted"], true);
    EXPECT_EQ(answer["chat_id"], "chat-1");
    EXPECT_EQ(answer["operation"]["key"], id);
    ASSERT_TRUE(zolk::testing::eventually([&] { return !scenario.sent_params("turn/start").empty(); }));
    Json const start = scenario.sent_params("turn/start")[0];
    EXPECT_EQ(start["threadId"], "thread-1");
    EXPECT_EQ(start["input"], Json::array({{{"text", "Hola"}, {"type", "text"}}}));
}

}  // namespace
}  // namespace zolk::server::testing
