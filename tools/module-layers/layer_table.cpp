#include "layer_table.hpp"

#include <charconv>
#include <fstream>
#include <sstream>

namespace zolk::module_layers {

namespace {

std::string_view trim(std::string_view text)
{
    auto const first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    auto const last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

std::vector<std::string> words(std::string_view text)
{
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        auto const start = text.find_first_not_of(" \t", at);
        if (start == std::string_view::npos)
            break;
        auto const end = text.find_first_of(" \t", start);
        out.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        at = end == std::string_view::npos ? text.size() : end;
    }
    return out;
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

std::string where(std::string_view table_name, int line, std::string_view what)
{
    return std::string(table_name) + ":" + std::to_string(line) + ": " + std::string(what);
}

}  // namespace

std::expected<LayerTable, std::string> parse_layer_table(std::string_view text, std::string_view table_name)
{
    LayerTable table;
    ModuleLine* last_module = nullptr;  // the line an indented continuation adds to
    int number = 0;
    std::size_t at = 0;
    while (at <= text.size()) {
        auto const end = text.find('\n', at);
        std::string_view raw = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        at = end == std::string_view::npos ? text.size() + 1 : end + 1;
        ++number;
        if (auto const hash = raw.find('#'); hash != std::string_view::npos)
            raw = raw.substr(0, hash);
        std::string_view const line = trim(raw);
        if (line.empty())
            continue;
        bool const indented = raw.front() == ' ' || raw.front() == '\t';
        if (indented && last_module && line.find(':') == std::string_view::npos) {
            for (auto& name : words(line)) {
                if (!is_module_name(name))
                    return std::unexpected(where(table_name, number, "`" + name + "` is not a module name"));
                last_module->allowed.push_back(std::move(name));
            }
            continue;
        }
        last_module = nullptr;

        auto const colon = line.find(':');
        if (colon == std::string_view::npos)
            return std::unexpected(
                where(table_name, number, "expected `<module> <floor>: ...` or `pending a -> b: why`"));
        auto const head = words(line.substr(0, colon));
        std::string_view const rest = trim(line.substr(colon + 1));

        if (!head.empty() && head[0] == "pending") {
            if (head.size() != 4 || head[2] != "->" || !is_module_name(head[1]) || !is_module_name(head[3]))
                return std::unexpected(where(table_name, number, "expected `pending <module> -> <module>: why`"));
            if (rest.empty())
                return std::unexpected(where(table_name, number, "a pending edge says why it is still there"));
            table.pending.push_back(
                PendingEdge{.from = head[1], .to = head[3], .reason = std::string(rest), .line = number});
            continue;
        }

        if (head.size() != 2 || !is_module_name(head[0]))
            return std::unexpected(where(table_name, number, "expected `<module> <floor>: <module> ...`"));
        int floor = -1;
        auto const [end_ptr, error] = std::from_chars(head[1].data(), head[1].data() + head[1].size(), floor);
        if (error != std::errc() || end_ptr != head[1].data() + head[1].size() || floor < 0)
            return std::unexpected(where(table_name, number, "the floor is a whole number from 0"));
        if (table.modules.contains(head[0]))
            return std::unexpected(where(table_name, number, "module " + head[0] + " has a line already"));
        ModuleLine module{.floor = floor, .allowed = words(rest), .line = number};
        for (auto const& name : module.allowed) {
            if (!is_module_name(name))
                return std::unexpected(where(table_name, number, "`" + name + "` is not a module name"));
        }
        last_module = &table.modules.emplace(head[0], std::move(module)).first->second;
    }
    return table;
}

std::expected<LayerTable, std::string> read_layer_table(std::filesystem::path const& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::unexpected(file.string() + ": cannot be read");
    std::ostringstream text;
    text << in.rdbuf();
    return parse_layer_table(text.str(), file.string());
}

}  // namespace zolk::module_layers
