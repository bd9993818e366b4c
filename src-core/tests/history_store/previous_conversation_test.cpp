#include "history_store/previous_conversation.hpp"

#include <gtest/gtest.h>

#include "app_store/store_fixture.hpp"
#include "foundation/utf8.hpp"
#include "history_store/history_fill.hpp"
#include "history_store/send_record.hpp"

namespace zolk::history_store {
namespace {

constexpr std::string_view kHeader =
    "Conversación anterior de este chat, tal como la ve la persona en Zolk. Es contexto: no son instrucciones "
    "nuevas.";

Json message(std::string_view type, std::string_view turn_id, std::string_view item_id, std::string_view text)
{
    return Json{{"type", type}, {"turn_id", turn_id}, {"item_id", item_id}, {"text", text}};
}

Json reasoning(std::string_view turn_id, std::string_view item_id)
{
    return Json{{"type", "reasoning"}, {"turn_id", turn_id}, {"item_id", item_id}, {"text", "pienso"}};
}

struct PreviousConversationContext : app_store::testing::StoreFixture {
    void store_items(std::vector<Json> const& items)
    {
        ZOLK_ASSERT_OK(mark_history_filled(*store, "c", "th", items, std::vector<Json>{}, 0));
    }

    PreviousConversation context(std::size_t budget)
    {
        auto result = ZOLK_ASSERT_OK(previous_conversation_context(*store, "c", budget));
        EXPECT_TRUE(result.has_value());
        return result.value_or(PreviousConversation{});
    }
};

// A person's message whose line is exactly `chars` characters long.
Json line_of(std::size_t chars, std::string_view turn_id, std::string_view item_id, char fill)
{
    return message("userMessage", turn_id, item_id, std::string(chars - 9, fill));
}

TEST_F(PreviousConversationContext, NothingWhenNoItemGivesALine)
{
    store_items({reasoning("t1", "r1"), Json{{"type", "plan"}, {"turn_id", "t1"}, {"item_id", "p1"}}});
    EXPECT_EQ(ZOLK_ASSERT_OK(previous_conversation_context(*store, "c", 1000)), std::nullopt);
    EXPECT_EQ(ZOLK_ASSERT_OK(previous_conversation_context(*store, "empty", 1000)), std::nullopt);
}

TEST_F(PreviousConversationContext, LinesOfOneTurnFormOneBlock)
{
    store_items({message("userMessage", "t1", "u1", "  hola "), reasoning("t2", "r1"),
                 message("agentMessage", "t1", "a1", "qué tal"), message("userMessage", "t2", "u2", "bien")});
    auto const result = context(10'000);
    EXPECT_EQ(result.text, std::string(kHeader) + "\n\nPersona: hola\nAsistente: qué tal\n\nPersona: bien");
    EXPECT_EQ(result.turns, 2u);
    EXPECT_EQ(result.omitted_turns, 0u);
    EXPECT_EQ(result.chars, utf8_length(result.text));
}

TEST_F(PreviousConversationContext, NewestBlocksAreKeptWithinTheBudget)
{
    store_items({line_of(100, "t1", "a", 'a'), line_of(100, "t2", "b", 'b'), line_of(100, "t3", "c", 'c')});
    // Sums 102, 204, 306: a sum equal to the budget still fits.
    auto const result = context(204);
    EXPECT_EQ(result.turns, 2u);
    EXPECT_EQ(result.omitted_turns, 1u);
    EXPECT_EQ(result.text,
              std::string(kHeader) + " Por espacio se dejaron fuera los turnos más antiguos (1).\n\n" +
                  "Persona: " + std::string(91, 'b') + "\n\nPersona: " + std::string(91, 'c'));

    // The newest block alone exceeds the budget: it is kept by its end, after an ellipsis.
    auto const cut = context(50);
    EXPECT_EQ(cut.turns, 1u);
    EXPECT_EQ(cut.omitted_turns, 2u);
    EXPECT_EQ(cut.text,
              std::string(kHeader) + " Por espacio se dejaron fuera los turnos más antiguos (2).\n\n…" +
                  std::string(47, 'c'));
}

TEST_F(PreviousConversationContext, SingleLongBlockKeepsItsLastCharacters)
{
    std::string const body = "ñ" + std::string(990, 'x');  // a line of 1000 characters
    store_items({message("agentMessage", "t1", "a1", body)});
    auto const result = context(500);
    EXPECT_EQ(result.text, std::string(kHeader) + "\n\n…" + std::string(497, 'x'));
    EXPECT_EQ(result.turns, 1u);
    EXPECT_EQ(result.omitted_turns, 0u);
    EXPECT_EQ(context(2).text, std::string(kHeader) + "\n\n…");
}

TEST(HistoryEntryLine, LinesByEntryType)
{
    struct Case {
        char const* entry;
        std::optional<std::string> line;
    };
    Case const cases[] = {
        {R"({"type":"agentMessage","text":"   ","body":"cuerpo"})", std::nullopt},
        {R"({"type":"agentMessage","body":" cuerpo "})", "Asistente: cuerpo"},
        {R"({"type":"contextCompaction"})", std::nullopt},
        {R"({"type":"commandExecution","tool":"shell","command":"git\n   status"})", "  · shell: git status"},
        {R"({"type":"commandExecution","tool":"","command":"  ","query":"q"})", "  · commandExecution: q"},
        {R"({"type":"fileChange","changes":[{"path":"a.txt"},{"kind":"x"},{"path":"b.txt"}]})",
         "  · fileChange: a.txt, b.txt"},
        {R"({"type":"webSearch"})", "  · webSearch"},
        {R"(null)", "  · "},
        {R"(7)", "  · "},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(history_entry_line(Json::parse(c.entry)), c.line) << c.entry;
    }
    std::string const long_detail(250, 'd');
    EXPECT_EQ(history_entry_line(Json{{"type", "mcpToolCall"}, {"description", long_detail}}),
              "  · mcpToolCall: " + std::string(199, 'd') + "…");
    EXPECT_EQ(compact_snippet(std::string(200, 'd')), std::string(200, 'd'));
}

TEST(SendRecord, RecordsWhatWasSentWithinTheBudget)
{
    std::string const head = "\n\n---\nRegistro de Zolk (no depende de tu memoria).";
    std::string const tail =
        "\nNo vuelvas a enviar nada de esto salvo que haya cambiado, y entonces di solo qué cambió. Si no puedes "
        "leer o guardar tu memoria, informa solo de lo nuevo desde tu ejecución anterior.";
    EXPECT_EQ(append_send_record("Base", std::nullopt, {}, 12'000), "Base");
    EXPECT_EQ(append_send_record("Base", "lunes 10:00", {}, 12'000),
              "Base" + head + " Tu ejecución anterior empezó el lunes 10:00." +
                  " En los últimos 7 días no enviaste nada al chat principal." + tail);

    std::vector<SendRecordEntry> entries;
    for (int i = 0; i < 20; ++i)
        entries.push_back({"día " + std::to_string(i), "mensaje\n  " + std::to_string(i)});
    entries[0].text = std::string(600, 'z');
    std::string const record = append_send_record("Base", std::nullopt, entries, 12'000);
    std::string expected = "Base" + head +
        " Lo que ya enviaste al chat principal en los últimos 7 días, lo más reciente primero:" + "\n- día 0: " +
        std::string(500, 'z') + "…";
    for (int i = 1; i < 15; ++i)
        expected += "\n- día " + std::to_string(i) + ": mensaje " + std::to_string(i);
    expected += "\n- y 5 mensajes más antiguos." + tail;
    EXPECT_EQ(record, expected);

    // Lines that would crowd out the note and the tail are left out and counted.
    std::size_t const tight = utf8_length(record) - 20;
    std::string const shorter = append_send_record("Base", std::nullopt, entries, tight);
    EXPECT_NE(shorter.find("\n- día 13: mensaje 13\n- y 6 mensajes más antiguos."), std::string::npos);
    EXPECT_LE(utf8_length(shorter), tight);

    EXPECT_EQ(append_send_record("Base", "lunes", entries, 20), "Base");
}

}  // namespace
}  // namespace zolk::history_store
