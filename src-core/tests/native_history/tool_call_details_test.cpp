#include "native_history/tool_call_details.hpp"

#include <gtest/gtest.h>

#include "foundation/json.hpp"
#include "native_history/tool_summaries.hpp"

namespace zolk::native_history {
namespace {

Json parse(std::string_view text) { return Json::parse(text); }

TEST(ToolCallDetails, CleanTextIsTrimmedAndDroppedRatherThanCut)
{
    EXPECT_EQ(bounded_clean_text(Json("  shell  "), 128), "shell");
    EXPECT_EQ(bounded_clean_text(Json(std::string(128, 'x')), 128), std::string(128, 'x'));
    EXPECT_EQ(bounded_clean_text(Json(std::string(129, 'x')), 128), std::nullopt);
    EXPECT_EQ(bounded_clean_text(Json("ñ" + std::string(127, 'x')), 128), "ñ" + std::string(127, 'x'));
    EXPECT_EQ(bounded_clean_text(Json("a\tb"), 128), std::nullopt);
    EXPECT_EQ(bounded_clean_text(Json("   "), 128), std::nullopt);
    EXPECT_EQ(bounded_clean_text(Json(5), 128), std::nullopt);
}

TEST(ToolCallDetails, NamesServerAndDescription)
{
    struct Case {
        char const* item;
        char const* expected;
    };
    Case const cases[] = {
        {R"({"type":"mcpToolCall","tool":"  read ","server":"fs","description":"lee"})",
         R"({"tool":"read","server":"fs","description":"lee"})"},
        {R"({"type":"otherCall","tool":"read","server":"fs","description":"lee"})",
         R"({"tool":"read","description":"lee"})"},
        {R"({"type":"mcpToolCall","tool":"click","server":"cua_repl","description":"lee"})",
         R"({"tool":"click","server":"cua_repl"})"},
        {R"({"type":"dynamicToolCall","tool":"zolk_rutinas","arguments":{"command":"run_now"},"description":"d"})",
         R"({"tool":"zolk_rutinas","description":"ejecutar ahora"})"},
        {R"({"type":"dynamicToolCall","tool":"zolk_rutinas","arguments":{"command":"explode"},"description":"d"})",
         R"({"tool":"zolk_rutinas","description":"d"})"},
        {R"({"type":"dynamicToolCall","tool":"zolk_esperas","arguments":{"command":"delete"},"description":"d"})",
         R"({"tool":"zolk_esperas","description":"d"})"},
        {R"({"type":"dynamicToolCall","tool":"zolk_esperas","arguments":{"command":"sources"}})",
         R"({"tool":"zolk_esperas","description":"sources"})"},
        {R"({"type":"dynamicToolCall","tool":"zolk_webhooks","arguments":{"command":"rotate"}})",
         R"({"tool":"zolk_webhooks","description":"rotate"})"},
        {R"({"type":"commandExecution","command":"ls"})", R"({})"},
    };
    for (auto const& c : cases)
        EXPECT_TRUE(json_strict_equal(tool_call_details(parse(c.item)), parse(c.expected)))
            << c.item << " gave " << tool_call_details(parse(c.item));
}

TEST(ToolCallDetails, RelayShowsTheFirstErrorLineOfAFailedDelivery)
{
    struct Case {
        char const* item;
        char const* relay;  // "absent" when no relay member is expected
    };
    Case const cases[] = {
        {R"({"tool":"chat_message","arguments":{"chat_id":" c1 ","message":"hola"},"status":"completed"})",
         R"({"chat_id":"c1","text":"hola"})"},
        {R"({"tool":"chat_message","arguments":{"chat_id":"c1"},"status":"failed"})",
         R"({"chat_id":"c1","text":"","error":"no se pudo entregar"})"},
        {R"({"tool":"chat_message","arguments":{"chat_id":"c1","message":"x"},"success":false,
             "error":{"message":"\n  \n  bloqueado  \nsegunda"}})",
         R"({"chat_id":"c1","text":"x","error":"bloqueado"})"},
        {R"({"tool":"chat_message","arguments":{"chat_id":"c1"},"status":"error","error":"sin permiso"})",
         R"({"chat_id":"c1","text":"","error":"sin permiso"})"},
        {R"({"tool":"chat_message","arguments":{"chat_id":"   "},"status":"failed"})", "absent"},
        {R"({"tool":"chat_message","arguments":"{\"chat_id\":\"c1\"}"})", "absent"},
    };
    for (auto const& c : cases) {
        Json const details = tool_call_details(parse(c.item));
        if (std::string_view(c.relay) == "absent")
            EXPECT_FALSE(details.contains("relay")) << c.item;
        else
            EXPECT_TRUE(details.contains("relay") && json_strict_equal(details["relay"], parse(c.relay)))
                << c.item << " gave " << details;
    }

    Json long_message = parse(R"({"tool":"chat_message","arguments":{"chat_id":"c1"}})");
    long_message["arguments"]["message"] = std::string(4100, 'm');
    EXPECT_EQ(tool_call_details(long_message)["relay"]["text"].get<std::string>().size(), 4000u);
}

TEST(ToolCallDetails, SeenNoticeExplainsARefusal)
{
    struct Case {
        char const* item;
        char const* seen;
    };
    Case const cases[] = {
        {R"({"tool":"aviso_visto","arguments":{"motivo":"leído"},"result":"{\"ok\":true}"})", R"({"reason":"leído"})"},
        {R"({"tool":"aviso_visto","result":{"content":[{"type":"text","text":"{\"ok\":false}"}]}})",
         R"({"reason":"","error":"Zolk no lo aceptó"})"},
        {R"({"tool":"aviso_visto","result":"{\"ok\":false,\"message\":\"Ya visto\\nmás\"}"})",
         R"({"reason":"","error":"Ya visto"})"},
        {R"({"tool":"aviso_visto","status":"failed","error":{"message":" {\"message\":\"interno\"} "}})",
         R"({"reason":"","error":"interno"})"},
        {R"({"tool":"aviso_visto","status":"failed","error":"plano"})", R"({"reason":"","error":"plano"})"},
    };
    for (auto const& c : cases) {
        Json const details = tool_call_details(parse(c.item));
        EXPECT_TRUE(details.contains("seen") && json_strict_equal(details["seen"], parse(c.seen)))
            << c.item << " gave " << details;
    }
}

TEST(ToolCallDetails, GuionRunIsSummarized)
{
    Json calls = Json::array();
    for (int i = 0; i < 50; ++i)
        calls.push_back({{"tool", "t\u0001ool"}, {"ms", i}, {"target", std::string(90, 'x')}});
    calls[0]["ok"] = false;
    calls[0]["uncertain"] = true;
    calls[1]["uncertain"] = false;
    calls[1]["ms"] = -1;
    Json const run = {{"calls", calls}, {"elapsed_ms", 30}, {"ok", false}, {"message", "fa\u0002llo"}};
    Json const item = {{"tool", "guion"},
                       {"result", {{"content", Json::array({{{"text", "  " + run.dump() + "\n"}}})}}},
                       {"arguments", {{"code", std::string(7000, 'c')}}}};
    Json const guion = tool_call_details(item)["guion"];
    EXPECT_EQ(guion["calls"].size(), 40u);
    EXPECT_TRUE(json_strict_equal(
        guion["calls"][0],
        Json{{"tool", "tool"}, {"ok", false}, {"ms", 0}, {"target", std::string(80, 'x')}, {"uncertain", true}}));
    EXPECT_TRUE(guion["calls"][1]["ms"].is_null());
    EXPECT_FALSE(guion["calls"][1].contains("uncertain"));
    EXPECT_EQ(guion["ok"], false);
    EXPECT_EQ(guion["error"], "fallo");
    EXPECT_EQ(guion["truncated"], false);
    EXPECT_EQ(guion["elapsed_ms"], 30);
    EXPECT_EQ(guion["code"].get<std::string>().size(), 6000u);

    Json const without_ok = {{"tool", "guion"}, {"error", R"({"calls":[]})"}};
    EXPECT_TRUE(json_strict_equal(tool_call_details(without_ok)["guion"],
                                  parse(R"({"ok":true,"calls":[],"elapsed_ms":null,"truncated":false})")));
    for (char const* text : {"no es json", R"({"ok":true})"})
        EXPECT_FALSE(tool_call_details(Json{{"tool", "guion"}, {"result", text}}).contains("guion")) << text;
}

TEST(ToolCallDetails, BrowserScriptCallsOnly)
{
    EXPECT_TRUE(
        json_strict_equal(*browser_js_call_details(parse(
                              R"({"type":"mcpToolCall","server":"cua_repl","tool":"js_reset","status":"failed"})")),
                          parse(R"({"server":"cua_repl","tool":"js_reset","duration_ms":null,
                  "result":{"source":"Zolk browser host","status":"failed"}})")));
    EXPECT_EQ(browser_js_call_details(parse(R"({"type":"mcpToolCall","server":"cua_repl","tool":"click"})")),
              std::nullopt);
    EXPECT_EQ(browser_js_call_details(parse(R"({"type":"dynamicToolCall","server":"cua_repl","tool":"js"})")),
              std::nullopt);
}

TEST(ToolSummaries, RoutineVerbsAreSpanish)
{
    EXPECT_EQ(routine_action_verb("list"), "listar");
    EXPECT_EQ(routine_action_verb("update"), "editar");
    EXPECT_EQ(routine_action_verb("LIST"), std::nullopt);
}

}  // namespace
}  // namespace zolk::native_history
