#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "person_chats/chat_title.hpp"

namespace zolk::person_chats {
namespace {

struct TitleCase {
    char const* what;
    std::string message;
    std::optional<std::string> title;
};

TEST(ChatTitle, DerivesTheNameFromTheFirstWrittenLine)
{
    TitleCase const cases[] = {
        {"greeting sentence gives nothing, request phrase dropped from the next",
         "Hola, ¿puedes revisar el informe de ventas?", "Revisar el informe de ventas"},
        {"only a greeting", "¡Hola!", std::nullopt},
        {"two greetings in a row", "hola hey", std::nullopt},
        {"longer phrase tried before the one it begins with, six words at most",
         "Necesito que me ayudes a preparar la presentación del lunes para el equipo",
         "Me ayudes a preparar la presentación"},
        {"opening phrases dropped repeatedly", "Can you help me fix the login page", "Fix the login page"},
        {"phrase must end at a word boundary", "Holanda es bonita", "Holanda es bonita"},
        {"phrase matched case-insensitively with accents", "BUENOS DÍAS quiero que ordenes mis fotos",
         "Ordenes mis fotos"},
        {"apostrophe kept so let's matches", "Let's plan the trip", "Plan the trip"},
        {"trailing little words dropped", "revisa el informe de la", "Revisa el informe"},
        {"trailing little words dropped case-insensitively", "Plan For The", "Plan"},
        {"cut at six words, then trailing little words", "copia los archivos grandes de la carpeta vieja",
         "Copia los archivos grandes"},
        {"only little words", "de la", std::nullopt},
        {"only punctuation", "?!... ¿¡", std::nullopt},
        {"emoji becomes a space, accents and other scripts survive", "café🙂con 東京 и Москва",
         "Café con 東京 и Москва"},
        {"vowel signs stay inside their words", "हिंदी में लिखो", "हिंदी में लिखो"},
        {"other kinds of numbers survive", "informe Ⅻ ٣", "Informe Ⅻ ٣"},
        {"hyphen and apostrophe kept, other punctuation becomes a space", "e-mail d'Anna; (urgente)",
         "E-mail d'Anna urgente"},
        {"only the first written line is read", "\r\n   \n  ¡Hola!\nrevisa el informe", std::nullopt},
        {"carriage return belongs to the break", "  ordena fotos  \r\nsegunda", "Ordena fotos"},
        {"first character may upper-case to two", "ßtraße prüfen", "SStraße prüfen"},
        {"other characters keep their case", "iPhone y macOS", "IPhone y macOS"},
        {"empty message", "", std::nullopt},
        {"blank message", " \t\n \u3000 ", std::nullopt},
        {"first word over 48 characters takes nothing", std::string(49, 'x') + " corto", std::nullopt},
        {"word of exactly 48 characters fits", std::string(48, 'x'), std::string("X") + std::string(47, 'x')},
        // 10 + 1 + 10 + 1 + 10 + 1 + 10 = 43 characters; another 5-letter word would make 49.
        {"stops at the first word past 48 characters", "aaaaaaaaaa bbbbbbbbbb cccccccccc dddddddddd eeeee f",
         "Aaaaaaaaaa bbbbbbbbbb cccccccccc dddddddddd"},
        {"characters counted, not bytes",
         "ññññññññññ ññññññññññ ññññññññññ ññññññññññ ññññ",
         "Ññññññññññ ññññññññññ ññññññññññ ññññññññññ ññññ"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(derive_chat_title(c.message), c.title) << c.what << ": " << c.message;
}

}  // namespace
}  // namespace zolk::person_chats
