#include "native_history/thread_read.hpp"

#include <gtest/gtest.h>

#include "foundation/core_error.hpp"
#include "foundation/json.hpp"
#include "support/result_assertions.hpp"

namespace zolk::native_history {
namespace {

Json parse(std::string_view text) { return Json::parse(text); }

Json thread_with_items(Json items)
{
    return Json{{"turns", Json::array({Json{{"id", "t1"}, {"items", std::move(items)}}})}};
}

::testing::AssertionResult is_refused(Result<NativeHistory> const& result)
{
    return zolk::testing::is_error(result, "invalid_thread_response", 409, kGenericErrorMessage);
}

TEST(ThreadRead, EmptyTurnsGiveFourEmptyListsAndTheFixedMembers)
{
    auto const history = ZOLK_ASSERT_OK(convert_thread_read(parse(R"({"turns":[]})")));
    EXPECT_TRUE(json_strict_equal(
        history.to_json(),
        parse(R"({"activity":[],"confirmed":true,"messages":[],"source":"codex","timeline":[],"turns":[]})")));
}

TEST(ThreadRead, TurnEntriesTurnSecondsIntoMillisecondsOnlyForIntegersThatFit)
{
    struct Case {
        char const* started_at;
        char const* expected;
    };
    Case const cases[] = {
        {"2", "2000"},
        {"-3", "-3000"},
        {"1.5", "null"},
        {"2.0", "null"},
        {"\"2\"", "null"},
        {"9223372036854776", "null"},  // times 1000 leaves the signed 64-bit range
        {"18446744073709551615", "null"},  // not a signed 64-bit value at all
    };
    for (auto const& c : cases) {
        auto const thread =
            parse(std::string(R"({"turns":[{"id":"t1","status":"completed","durationMs":7,"items":[],"startedAt":)") +
                  c.started_at + "}]}");
        auto const history = ZOLK_ASSERT_OK(convert_thread_read(thread));
        ASSERT_EQ(history.turns.size(), 1u);
        EXPECT_TRUE(json_strict_equal(history.turns[0]["started_at_ms"], parse(c.expected))) << c.started_at;
        EXPECT_TRUE(history.turns[0]["completed_at_ms"].is_null());
        EXPECT_TRUE(json_strict_equal(history.turns[0]["duration_ms"], Json(7)));
        EXPECT_TRUE(history.timeline.empty());
    }
}

TEST(ThreadRead, MessagesAndActivityShareOneOrderedTimeline)
{
    auto const thread = parse(R"({"turns":[
        {"id":"t1","items":[
            {"type":"userMessage","id":"u1","clientId":"op-1","content":[
                {"type":"text","text":"hola"},{"type":"image","url":"x"},{"type":"text","text":"adiós"}]},
            {"type":"reasoning","id":"r1","status":"completed"},
            {"type":"agentMessage","id":"a1","text":"respuesta","phase":"final"}]},
        {"id":"t2","items":[
            {"type":"userMessage","id":"u2","content":[{"type":"image","url":"x"}]},
            {"type":"commandExecution","id":"c1","command":"ls","exitCode":0,"aggregatedOutput":"a\nb"}]}]})");
    auto const history = ZOLK_ASSERT_OK(convert_thread_read(thread));

    ASSERT_EQ(history.timeline.size(), 5u);
    ASSERT_EQ(history.messages.size(), 3u);
    ASSERT_EQ(history.activity.size(), 2u);
    for (std::size_t i = 0; i < history.timeline.size(); ++i)
        EXPECT_TRUE(json_strict_equal(history.timeline[i]["order"], Json(static_cast<std::uint64_t>(i))));
    for (auto const* list : {&history.messages, &history.activity}) {
        for (auto const& entry : *list) {
            auto const order = entry["order"].get<std::size_t>();
            EXPECT_TRUE(json_strict_equal(history.timeline[order], entry));
        }
    }

    EXPECT_TRUE(json_strict_equal(history.messages[0], parse(R"({
        "id":"u1","item_id":"u1","type":"userMessage","role":"user","body":"hola\nadiós","text":"hola\nadiós",
        "turn_id":"t1","origin":"Codex","source":"native_history","client_id":"op-1","phase":null,"status":null,
        "order":0})")));
    EXPECT_EQ(history.messages[1]["role"], "assistant");
    EXPECT_EQ(history.messages[2]["body"], "");
    EXPECT_TRUE(json_strict_equal(history.activity[1], parse(R"({
        "item_id":"c1","turn_id":"t2","kind":"commandExecution","type":"commandExecution","status":null,
        "source":"Codex","order":4,"command":"ls","result":{"exit_code":0,"output":"a\nb"}})")));
}

TEST(ThreadRead, MalformedReadsAreRefusedWhole)
{
    char const* const cases[] = {
        R"([])",
        R"({})",
        R"({"turns":{}})",
        R"({"turns":[{"items":[]}]})",
        R"({"turns":[{"id":"","items":[]}]})",
        R"({"turns":[{"id":5,"items":[]}]})",
        R"({"turns":[{"id":"t1"}]})",
        R"({"turns":[{"id":"t1","items":[{"id":"i1"}]}]})",
        R"({"turns":[{"id":"t1","items":[{"type":"reasoning","id":""}]}]})",
        R"({"turns":[{"id":"t1","items":[{"type":"agentMessage","id":"i1","text":3}]}]})",
        R"({"turns":[{"id":"t1","items":[{"type":"userMessage","id":"i1","content":"hola"}]}]})",
        // An item id is unique over the whole thread, not only within its turn.
        R"({"turns":[{"id":"t1","items":[{"type":"reasoning","id":"i1"}]},
                     {"id":"t2","items":[{"type":"reasoning","id":"i1"}]}]})",
        // So is a turn id: the stored history keys turn rows by it.
        R"({"turns":[{"id":"t1","items":[{"type":"reasoning","id":"i1"}]},
                     {"id":"t1","items":[{"type":"reasoning","id":"i2"}]}]})",
        R"({"turns":[{"id":"t1","items":[]},{"id":"t1","items":[]}]})",
    };
    for (char const* text : cases)
        EXPECT_TRUE(is_refused(convert_thread_read(parse(text)))) << text;
}

TEST(ThreadRead, ActivityMembersFollowTheItemKind)
{
    std::string const query4096(4096, 'q');
    std::string const query4097(4097, 'q');
    struct Case {
        Json item;
        Json expected;  // members checked, besides the common ones
        std::vector<std::string> absent;
    };
    Case const cases[] = {
        {{{"type", "webSearch"}, {"query", query4096}}, {{"query", query4096}}, {}},
        {{{"type", "webSearch"}, {"query", query4097}}, Json::object(), {"query"}},
        {parse(R"({"type":"limitWait","resetsAt":5,"engine":"claude"})"),
         parse(R"({"resets_at":5,"engine":"claude"})"),
         {}},
        {parse(R"({"type":"limitWait","resetsAt":-5,"engine":"Codex"})"),
         parse(R"({"resets_at":null,"engine":null})"),
         {}},
        {parse(R"({"type":"fileChange","changes":[{"path":"a"}]})"), parse(R"({"changes":[{"path":"a"}]})"), {}},
        {parse(R"({"type":"imageGeneration","status":"inProgress","savedPath":"/x/ig_1.JPEG"})"),
         parse(R"({"image_result":{"status":"generating","format":"jpg","state":"pending"}})"),
         {}},
        {parse(
             R"({"type":"mcpToolCall","server":"cua_repl","tool":"js","description":"d","durationMs":12,"status":"completed"})"),
         parse(R"({"server":"cua_repl","tool":"js","duration_ms":12,
                   "result":{"source":"Zolk browser host","status":"completed"}})"),
         {"description"}},
        {parse(R"({"type":"mcpToolCall","server":"cua_repl","tool":"click","description":"d"})"),
         parse(R"({"server":"cua_repl","tool":"click"})"),
         {"description"}},
        {parse(
             R"({"type":"collabAgentToolCall","tool":"spawn","senderThreadId":"th-1","receiverThreadIds":["th-2",3],"status":"ok"})"),
         parse(R"({"kind":"collabAgentToolCall","type":"collabToolCall","tool":"spawn","sender_thread_id":"th-1",
                   "receiver_thread_ids":["th-2"],"result":{"source":"codex_native_subagents","status":"ok"}})"),
         {}},
        {parse(R"({"type":"subAgentActivity","agentThreadId":"th/2","kind":"started"})"),
         parse(R"({"type":"subAgentActivity"})"),
         {"receiver_thread_ids"}},
    };
    for (auto const& c : cases) {
        Json item = c.item;
        item["id"] = "i1";
        auto const history = ZOLK_ASSERT_OK(convert_thread_read(thread_with_items(Json::array({item}))));
        ASSERT_EQ(history.activity.size(), 1u);
        Json const& entry = history.activity[0];
        EXPECT_EQ(entry["kind"], c.item["type"]);
        for (auto const& [name, value] : c.expected.items())
            EXPECT_TRUE(entry.contains(name) && json_strict_equal(entry[name], value)) << name << " of " << entry;
        for (auto const& name : c.absent)
            EXPECT_FALSE(entry.contains(name)) << name << " of " << entry;
    }
}

TEST(ThreadRead, OnlyRecordsThatPassTheImageCheckAreKept)
{
    std::string const sha(64, 'a');
    Json images = Json::array();
    images.push_back({{"sha256", sha}, {"mime", "image/png"}, {"width", 3}, {"secret", "x"}});
    images.push_back({{"sha256", std::string(64, 'A')}, {"mime", "image/png"}});  // upper case digest
    images.push_back({{"sha256", sha}, {"mime", "image/gif"}});  // not a tool image type
    images.push_back(
        {{"sha256", sha}, {"mime", "application/pdf"}, {"source", "file"}, {"name", "a.pdf"}, {"size", 9}});
    images.push_back({{"sha256", sha}, {"source", "file"}, {"state", "protected"}, {"kind", "k"}});
    Json const item = {{"type", "agentMessage"}, {"id", "a1"}, {"text", "x"}, {"images", images}};
    auto const history = ZOLK_ASSERT_OK(convert_thread_read(thread_with_items(Json::array({item}))));
    Json const expected = Json::array({
        {{"sha256", sha}, {"mime", "image/png"}, {"width", 3}, {"height", nullptr}},
        {{"sha256", sha}, {"mime", "application/pdf"}, {"name", "a.pdf"}, {"size", 9}, {"source", "file"}},
        {{"sha256", sha}, {"kind", "k"}, {"name", nullptr}, {"source", "file"}, {"state", "protected"}},
    });
    EXPECT_TRUE(json_strict_equal(history.messages[0]["images"], expected)) << history.messages[0]["images"];

    Json many = Json::array();
    for (int i = 0; i < 30; ++i)
        many.push_back({{"sha256", sha}, {"mime", "image/jpeg"}});
    Json const bare = {{"type", "agentMessage"}, {"id", "a1"}, {"text", "x"}, {"images", Json::array({images[1]})}};
    Json const full = {{"type", "imageView"}, {"id", "v1"}, {"images", many}};
    auto const second = ZOLK_ASSERT_OK(convert_thread_read(thread_with_items(Json::array({bare, full}))));
    EXPECT_FALSE(second.messages[0].contains("images"));
    EXPECT_EQ(second.activity[0]["images"].size(), 24u);
}

}  // namespace
}  // namespace zolk::native_history
