#include "person_chats/chat_title.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "foundation/utf8.hpp"

namespace zolk::person_chats {

namespace {

// Greetings and request phrases that say nothing about the chat's subject, lower-case, tried in this order:
// longer phrases come before the shorter ones they begin with ("necesito que" before "necesito").
constexpr std::array<std::string_view, 33> kOpeningPhrases{
    "hola",        "buenas",      "buenos días", "buenas tardes", "buenas noches", "por favor", "oye",
    "necesito que", "necesito",   "quiero que",  "quiero",        "quisiera",      "me gustaría", "hazme",
    "haz",         "ayúdame a",   "ayúdame con", "ayúdame",       "puedes",        "podrías",   "vamos a",
    "hay que",     "i need",      "i want to",   "i want",        "please",        "can you",   "could you",
    "help me",     "let's",       "hi",          "hello",         "hey",
};

// Articles, prepositions and the like that make a poor last word of a name. "a" serves both languages.
constexpr std::array<std::string_view, 40> kTrailingLittleWords{
    "a",  "al",  "de",  "del", "el",   "la",  "las", "los", "lo",  "un",  "una", "unos", "unas", "y",
    "o",  "e",   "en",  "con", "para", "por", "que", "su",  "sus", "mi",  "mis", "tu",  "tus",  "the",
    "a",  "an",  "of",  "to",  "for",  "and", "or",  "in",  "on",  "with", "my", "your",
};

bool is_ascii_alnum(char32_t c)
{
    return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}

// Letters by Unicode's Alphabetic property, so that vowel signs of Indic and other scripts stay inside their
// words, and every number category (decimal digits, letter numbers such as Roman numerals, other numbers).
bool is_letter_or_number(char32_t c)
{
    auto const code_point = static_cast<UChar32>(c);
    return u_isUAlphabetic(code_point) || (U_GET_GC_MASK(code_point) & U_GC_N_MASK) != 0;
}

// The first line of the message that holds more than white space, trimmed; nothing when there is none.
std::optional<std::string_view> first_written_line(std::string_view text)
{
    while (true) {
        auto const end = text.find('\n');
        // A carriage return before the line feed is trimmed away with the other white space.
        auto const line = trim_unicode_white_space(text.substr(0, end));
        if (!line.empty())
            return line;
        if (end == std::string_view::npos)
            return std::nullopt;
        text.remove_prefix(end + 1);
    }
}

// Keeps letters, numbers, the space, the apostrophe and "-"; sentence ends become line feeds and everything
// else a space.
std::string clean_line(std::string_view line)
{
    std::string out;
    out.reserve(line.size());
    std::size_t pos = 0;
    while (pos < line.size()) {
        char32_t const c = next_utf8_char(line, pos);
        if (is_ascii_alnum(c) || c == U' ' || c == U'\'' || c == U'-')
            out.push_back(static_cast<char>(c));
        else if (c == U'!' || c == U'.' || c == U'?' || c == U'¿' || c == U'¡')
            out.push_back('\n');
        else if (c >= 0x80 && is_letter_or_number(c))
            append_utf8(out, c);
        else
            out.push_back(' ');
    }
    return out;
}

std::vector<std::string_view> split_words(std::string_view line)
{
    std::vector<std::string_view> words;
    std::size_t pos = 0;
    while (pos < line.size()) {
        auto const start = line.find_first_not_of(' ', pos);
        if (start == std::string_view::npos)
            break;
        auto const end = std::min(line.find(' ', start), line.size());
        words.push_back(line.substr(start, end - start));
        pos = end;
    }
    return words;
}

std::string join_words(std::span<std::string_view const> words)
{
    std::string joined;
    for (auto const word : words) {
        if (!joined.empty())
            joined.push_back(' ');
        joined.append(word);
    }
    return joined;
}

// How many leading words the first matching opening phrase covers; 0 when none matches.
std::size_t opening_phrase_word_count(std::span<std::string_view const> words)
{
    auto const lowered = unicode_lower(join_words(words));
    for (auto const phrase : kOpeningPhrases) {
        bool const matches = lowered == phrase ||
                             (lowered.starts_with(phrase) && lowered.size() > phrase.size() &&
                              lowered[phrase.size()] == ' ');
        if (matches)
            return 1 + static_cast<std::size_t>(std::ranges::count(phrase, ' '));
    }
    return 0;
}

bool is_trailing_little_word(std::string_view word)
{
    auto const lowered = unicode_lower(word);
    return std::ranges::find(kTrailingLittleWords, std::string_view(lowered)) != kTrailingLittleWords.end();
}

// The full upper-case form of the first character (it may grow: "ß" becomes "SS"); the rest keeps its case.
std::string upper_case_first(std::string_view text)
{
    std::size_t pos = 0;
    char32_t const first = next_utf8_char(text, pos);
    icu::UnicodeString upper(static_cast<UChar32>(first));
    upper.toUpper(icu::Locale::getRoot());
    std::string out;
    upper.toUTF8String(out);
    out.append(text.substr(pos));
    return out;
}

// The name one cleaned sentence gives, or nothing when no words are left of it.
std::optional<std::string> title_from_sentence(std::string_view sentence)
{
    auto words = split_words(sentence);
    std::span<std::string_view const> rest(words);
    while (!rest.empty()) {
        auto const dropped = opening_phrase_word_count(rest);
        if (dropped == 0)
            break;
        rest = rest.subspan(std::min(dropped, rest.size()));
    }

    std::size_t taken = 0;
    std::size_t chars = 0;
    for (auto const word : rest) {
        if (taken == kChatTitleMaxWords)
            break;
        auto const grown = chars + utf8_length(word) + (taken == 0 ? 0 : 1);
        if (grown > kChatTitleMaxChars)
            break;
        chars = grown;
        ++taken;
    }
    while (taken > 0 && is_trailing_little_word(rest[taken - 1]))
        --taken;
    if (taken == 0)
        return std::nullopt;
    return upper_case_first(join_words(rest.first(taken)));
}

}  // namespace

std::optional<std::string> derive_chat_title(std::string_view text)
{
    auto const line = first_written_line(text);
    if (!line)
        return std::nullopt;
    auto const cleaned = clean_line(*line);
    std::string_view remaining(cleaned);
    while (true) {
        auto const end = remaining.find('\n');
        if (auto title = title_from_sentence(remaining.substr(0, end)))
            return title;
        if (end == std::string_view::npos)
            return std::nullopt;
        remaining.remove_prefix(end + 1);
    }
}

}  // namespace zolk::person_chats
