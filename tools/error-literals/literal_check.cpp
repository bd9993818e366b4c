#include "literal_check.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>

namespace zolk::error_literals {

namespace fs = std::filesystem;

namespace {

// The calls that build an error record from a code given as their first argument.
constexpr std::array<std::string_view, 6> kBuilders{"core_error", "core_error_with_message",
                                                    "core_error_from_string_ref", "core_error_for_code",
                                                    "refusal", "CoreError"};

bool is_source_file(fs::path const& path)
{
    auto const ext = path.extension();
    return ext == ".hpp" || ext == ".cpp" || ext == ".h" || ext == ".cc";
}

bool is_identifier_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

bool is_identifier_char(char c) { return is_identifier_start(c) || (c >= '0' && c <= '9'); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view trim(std::string_view text);

// A lexer just deep enough to tell code from comments and literals: it walks the text once and reports the places
// where a builder's first argument, or the right side of a comparison of a `code` (a member or a variable), is a
// string literal.
class Scanner {
public:
    explicit Scanner(std::string_view text) : m_text(text) {}

    std::vector<LiteralUse> run()
    {
        while (m_at < m_text.size()) {
            char const c = m_text[m_at];
            if (starts("//") || starts("/*")) {
                skip_comment();
            } else if (c == '"' || c == '\'') {
                skip_literal();
            } else if (is_digit(c)) {
                skip_number();
            } else if (is_identifier_start(c)) {
                identifier();
            } else {
                ++m_at;
            }
        }
        return std::move(m_uses);
    }

private:
    bool starts(std::string_view prefix) const { return m_text.substr(m_at).starts_with(prefix); }

    int line_at(std::size_t at) const
    {
        auto const before = m_text.substr(0, at);
        return 1 + static_cast<int>(std::ranges::count(before, '\n'));
    }

    void skip_comment()
    {
        if (starts("//")) {
            auto const end = m_text.find('\n', m_at);
            m_at = end == std::string_view::npos ? m_text.size() : end;
            return;
        }
        auto const end = m_text.find("*/", m_at + 2);
        m_at = end == std::string_view::npos ? m_text.size() : end + 2;
    }

    // Blanks and comments between tokens.
    void skip_gap()
    {
        while (m_at < m_text.size()) {
            char const c = m_text[m_at];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
                ++m_at;
            else if (starts("//") || starts("/*"))
                skip_comment();
            else
                return;
        }
    }

    // A quoted literal from its opening quote, escapes included; the text it spans.
    std::string_view skip_literal()
    {
        auto const begin = m_at;
        char const quote = m_text[m_at++];
        while (m_at < m_text.size() && m_text[m_at] != quote && m_text[m_at] != '\n') {
            if (m_text[m_at] == '\\')
                ++m_at;
            ++m_at;
        }
        if (m_at < m_text.size() && m_text[m_at] == quote)
            ++m_at;
        return m_text.substr(begin, m_at - begin);
    }

    // A raw string literal from its opening quote: `"delimiter( … )delimiter"`.
    std::string_view skip_raw_literal()
    {
        auto const begin = m_at;
        auto const open = m_text.find('(', m_at);
        if (open == std::string_view::npos) {
            m_at = m_text.size();
            return m_text.substr(begin);
        }
        std::string closing = ")";
        closing += m_text.substr(m_at + 1, open - m_at - 1);
        closing += '"';
        auto const end = m_text.find(closing, open);
        m_at = end == std::string_view::npos ? m_text.size() : end + closing.size();
        return m_text.substr(begin, m_at - begin);
    }

    // A number, digit separators included, so `1'000` opens no character literal.
    void skip_number()
    {
        while (m_at < m_text.size()) {
            char const c = m_text[m_at];
            if (is_identifier_char(c) || c == '.' || c == '\'')
                ++m_at;
            else if ((c == '+' || c == '-') && m_at > 0 &&
                     (m_text[m_at - 1] == 'e' || m_text[m_at - 1] == 'E' || m_text[m_at - 1] == 'p' ||
                      m_text[m_at - 1] == 'P'))
                ++m_at;
            else
                return;
        }
    }

    // The string literal that starts here, with its encoding prefix, if one does; consumed.
    std::optional<std::string_view> take_string_literal()
    {
        auto const begin = m_at;
        std::size_t prefix = 0;
        while (m_at + prefix < m_text.size() && is_identifier_char(m_text[m_at + prefix]))
            ++prefix;
        auto const word = m_text.substr(m_at, prefix);
        if (m_at + prefix >= m_text.size() || m_text[m_at + prefix] != '"')
            return std::nullopt;
        bool const raw = word.ends_with('R');
        auto const encoding = raw ? word.substr(0, word.size() - 1) : word;
        if (!(encoding.empty() || encoding == "u8" || encoding == "u" || encoding == "U" || encoding == "L"))
            return std::nullopt;
        m_at += prefix;
        if (raw)
            skip_raw_literal();
        else
            skip_literal();
        return m_text.substr(begin, m_at - begin);
    }

    void identifier()
    {
        auto const begin = m_at;
        while (m_at < m_text.size() && is_identifier_char(m_text[m_at]))
            ++m_at;
        auto const word = m_text.substr(begin, m_at - begin);
        if (m_at < m_text.size() && (m_text[m_at] == '"' || m_text[m_at] == '\'')) {
            // An encoding prefix or a raw string's `R`: the literal belongs to this word. Anything else is left to
            // the main loop, which skips the literal.
            auto const after = m_at;
            m_at = begin;
            if (!take_string_literal())
                m_at = after;
            return;
        }
        if (std::ranges::find(kBuilders, word) != kBuilders.end())
            builder(begin, word);
        else if (word == "code")
            comparison(begin);
    }

    void builder(std::size_t begin, std::string_view word)
    {
        auto const after_name = m_at;
        skip_gap();
        if (m_at >= m_text.size())
            return;
        char const open = m_text[m_at];
        if (open != '(' && !(open == '{' && word == "CoreError")) {
            m_at = after_name;
            return;
        }
        ++m_at;
        skip_gap();
        // A record built with designated initializers names its code first: `CoreError{.code = "x", …}`.
        if (open == '{' && starts(".code")) {
            m_at += 5;
            skip_gap();
            if (starts("="))
                ++m_at;
            skip_gap();
        }
        if (auto const literal = take_string_literal()) {
            m_uses.push_back(LiteralUse{.line = line_at(begin),
                                        .what = std::string(word) + open + std::string(*literal)});
            return;
        }
        // The constructors are not called outside the errors files at all: a code handed to them at run time
        // escapes its helper as surely as a literal one, and a mistyped one would pass unnoticed. A record named
        // `CoreError` is also a type, so only its literal form counts.
        if (word != "CoreError")
            m_uses.push_back(
                LiteralUse{.line = line_at(begin), .what = std::string(word) + open + first_argument()});
        m_at = after_name;
    }

    // The text of the argument that starts here, up to the comma or parenthesis that ends it, at most 40 bytes.
    std::string first_argument() const
    {
        int depth = 0;
        std::size_t end = m_at;
        for (; end < m_text.size(); ++end) {
            char const c = m_text[end];
            if (c == '(' || c == '{' || c == '[')
                ++depth;
            else if ((c == ')' || c == '}' || c == ']') && depth-- == 0)
                break;
            else if (c == ',' && depth == 0)
                break;
        }
        std::string argument(trim(m_text.substr(m_at, end - m_at)));
        if (argument.size() > 40)
            argument = argument.substr(0, 40) + "…";
        return argument;
    }

    void comparison(std::size_t begin)
    {
        auto const after_name = m_at;
        skip_gap();
        if (!(starts("==") || starts("!="))) {
            m_at = after_name;
            return;
        }
        auto const op = m_text.substr(m_at, 2);
        m_at += 2;
        skip_gap();
        if (auto const literal = take_string_literal()) {
            m_uses.push_back(LiteralUse{.line = line_at(begin),
                                        .what = "code " + std::string(op) + " " + std::string(*literal)});
            return;
        }
        m_at = after_name;
    }

    std::string_view m_text;
    std::size_t m_at = 0;
    std::vector<LiteralUse> m_uses;
};

std::string_view trim(std::string_view text)
{
    auto const first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    auto const last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

bool is_module_name(std::string_view name)
{
    if (name.empty())
        return false;
    for (char const c : name) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    }
    return true;
}

std::string at_line(std::string_view file_name, int line)
{
    return std::string(file_name) + ":" + std::to_string(line);
}

}  // namespace

std::vector<LiteralUse> scan_text(std::string_view text) { return Scanner(text).run(); }

bool is_errors_file(fs::path const& file)
{
    auto const name = file.filename().string();
    return name.ends_with("errors.cpp") || name == "core_error.cpp" || name == "core_error.hpp";
}

std::vector<LiteralUse> scan_tree(fs::path const& src_root, std::size_t& files)
{
    std::vector<fs::path> paths;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(src_root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_regular_file(ec) && is_source_file(it->path()))
            paths.push_back(it->path());
    }
    std::ranges::sort(paths);
    files = 0;
    std::vector<LiteralUse> uses;
    for (auto const& path : paths) {
        if (is_errors_file(path))
            continue;
        ++files;
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        auto const relative = path.lexically_relative(src_root);
        auto const module = relative.begin() != relative.end() && std::next(relative.begin()) != relative.end()
                                ? relative.begin()->string()
                                : std::string();
        for (auto& use : scan_text(text.str())) {
            use.file = path;
            use.module = module;
            uses.push_back(std::move(use));
        }
    }
    return uses;
}

std::expected<std::vector<PendingModule>, std::string> parse_pending(std::string_view text,
                                                                     std::string_view file_name)
{
    std::vector<PendingModule> pending;
    std::set<std::string, std::less<>> listed;
    int number = 0;
    std::size_t at = 0;
    while (at <= text.size()) {
        auto const end = text.find('\n', at);
        std::string_view raw = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        at = end == std::string_view::npos ? text.size() + 1 : end + 1;
        ++number;
        if (auto const hash = raw.find('#'); hash != std::string_view::npos)
            raw = raw.substr(0, hash);
        std::string_view line = trim(raw);
        if (line.empty())
            continue;
        auto const colon = line.find(':');
        std::string_view head = colon == std::string_view::npos ? line : trim(line.substr(0, colon));
        if (colon == std::string_view::npos || !head.starts_with("pending ") ||
            !is_module_name(trim(head.substr(8))))
            return std::unexpected(at_line(file_name, number) + ": expected `pending <module>: why`");
        auto const module = trim(head.substr(8));
        auto const reason = trim(line.substr(colon + 1));
        if (reason.empty())
            return std::unexpected(at_line(file_name, number) + ": a pending module says why it is still there");
        if (!listed.emplace(module).second)
            return std::unexpected(at_line(file_name, number) + ": module " + std::string(module) +
                                   " is listed already");
        pending.push_back(PendingModule{.module = std::string(module), .reason = std::string(reason), .line = number});
    }
    return pending;
}

LiteralReport check_error_literals(fs::path const& src_root, fs::path const& pending_file)
{
    LiteralReport report;
    std::ifstream in(pending_file, std::ios::binary);
    if (!in) {
        report.errors.push_back(pending_file.string() + ": cannot be read");
        return report;
    }
    std::ostringstream text;
    text << in.rdbuf();
    auto const pending = parse_pending(text.str(), pending_file.string());
    if (!pending) {
        report.errors.push_back(pending.error());
        return report;
    }

    std::map<std::string, std::size_t, std::less<>> pending_counts;
    for (auto const& module : *pending) {
        pending_counts.emplace(module.module, 0);
        std::error_code ec;
        if (!fs::is_directory(src_root / module.module, ec))
            report.errors.push_back(at_line(pending_file.string(), module.line) + ": pending " + module.module +
                                    " has no folder");
    }

    auto const uses = scan_tree(src_root, report.files);
    report.literals = uses.size();
    for (auto const& use : uses) {
        if (auto const found = pending_counts.find(use.module); found != pending_counts.end()) {
            ++found->second;
            continue;
        }
        report.errors.push_back(use.file.string() + ":" + std::to_string(use.line) + ": " + use.what +
                                ": an error code spelled outside an errors file; use the code's named helper");
    }

    // The list only shrinks: a module without literals must leave it.
    for (auto const& module : *pending) {
        auto const count = pending_counts.at(module.module);
        if (count == 0)
            report.errors.push_back(at_line(pending_file.string(), module.line) + ": pending " + module.module +
                                    " holds no literal code any more: remove it");
        else
            report.warnings.push_back(module.module + ": " + std::to_string(count) +
                                      " literal codes pending: " + module.reason);
    }
    return report;
}

}  // namespace zolk::error_literals
