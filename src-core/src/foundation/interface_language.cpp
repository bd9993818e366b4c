#include "foundation/interface_language.hpp"

#include <array>
#include <mutex>

#include "foundation/json.hpp"
#include "foundation/json_state_file.hpp"

namespace zolk {

namespace {

constexpr std::array<std::string_view, 6> kLanguageCodes = {"es", "en", "pt-BR", "fr", "de", "ja"};

std::mutex g_lock;
std::string g_language = "es";  // guarded by g_lock

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

std::string_view primary_part(std::string_view text) { return text.substr(0, text.find('-')); }

}  // namespace

std::optional<std::string> normalize_language(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    std::string spelled(text);
    for (char& c : spelled) {
        if (c == '_')
            c = '-';
    }
    for (auto const code : kLanguageCodes) {
        if (equal_ignoring_ascii_case(spelled, code))
            return std::string(code);
    }
    for (auto const code : kLanguageCodes) {
        if (equal_ignoring_ascii_case(primary_part(spelled), primary_part(code)))
            return std::string(code);
    }
    return std::nullopt;
}

void load_interface_language(std::filesystem::path const& root)
{
    std::string language = "es";
    if (auto const file = read_json_object_file(root / ".zolk-runtime" / "core" / "interface-language.json")) {
        if (auto const stored = json_string_member(*file, "language")) {
            if (auto code = normalize_language(*stored))
                language = std::move(*code);
        }
    }
    std::lock_guard lock(g_lock);
    g_language = std::move(language);
}

std::string interface_language()
{
    std::lock_guard lock(g_lock);
    return g_language;
}

}  // namespace zolk
