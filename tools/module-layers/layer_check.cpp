#include "layer_check.hpp"

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <system_error>
#include <utility>

namespace zolk::module_layers {

namespace fs = std::filesystem;

namespace {

bool is_source_file(fs::path const& path)
{
    auto const ext = path.extension();
    return ext == ".hpp" || ext == ".cpp" || ext == ".h" || ext == ".cc";
}

std::string_view skip_blanks(std::string_view text)
{
    auto const first = text.find_first_not_of(" \t");
    return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

bool take_prefix(std::string_view& text, std::string_view prefix)
{
    if (!text.starts_with(prefix))
        return false;
    text.remove_prefix(prefix.size());
    return true;
}

// The module named by an include line (`#include "<module>/..."`), if the line is one.
std::optional<std::string> included_folder(std::string_view line)
{
    line = skip_blanks(line);
    if (!take_prefix(line, "#"))
        return std::nullopt;
    line = skip_blanks(line);
    if (!take_prefix(line, "include"))
        return std::nullopt;
    line = skip_blanks(line);
    if (!take_prefix(line, "\""))
        return std::nullopt;
    auto const slash = line.find('/');
    auto const quote = line.find('"');
    if (slash == std::string_view::npos || (quote != std::string_view::npos && quote < slash))
        return std::nullopt;
    return std::string(line.substr(0, slash));
}

// The module whose namespace the line opens (`namespace zolk::<module>`), if it opens one.
std::optional<std::string> opened_namespace(std::string_view line)
{
    line = skip_blanks(line);
    if (!take_prefix(line, "namespace"))
        return std::nullopt;
    line = skip_blanks(line);
    if (!take_prefix(line, "zolk::"))
        return std::nullopt;
    std::size_t length = 0;
    while (length < line.size() &&
           ((line[length] >= 'a' && line[length] <= 'z') || (line[length] >= '0' && line[length] <= '9') ||
            line[length] == '_'))
        ++length;
    if (length == 0)
        return std::nullopt;
    return std::string(line.substr(0, length));
}

std::string floor_text(LayerTable const& table, std::string const& module)
{
    auto const found = table.modules.find(module);
    return found == table.modules.end() ? std::string("?") : std::to_string(found->second.floor);
}

std::string edge_text(LayerTable const& table, std::string const& from, std::string const& to)
{
    return from + " -> " + to + " (floor " + floor_text(table, from) + " -> floor " + floor_text(table, to) + ")";
}

std::string at_line(std::string_view table_name, int line)
{
    return std::string(table_name) + ":" + std::to_string(line);
}

bool allowed(ModuleLine const& module, std::string const& to)
{
    return std::ranges::find(module.allowed, to) != module.allowed.end();
}

}  // namespace

std::set<std::string> module_folders(fs::path const& src_root)
{
    std::set<std::string> folders;
    std::error_code ec;
    for (auto const& entry : fs::directory_iterator(src_root, ec)) {
        if (entry.is_directory(ec))
            folders.insert(entry.path().filename().string());
    }
    return folders;
}

std::vector<SourceEdge> scan_module_edges(fs::path const& src_root, std::set<std::string> const& modules)
{
    std::vector<SourceEdge> edges;
    for (auto const& module : modules) {
        std::vector<fs::path> files;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(src_root / module, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_regular_file(ec) && is_source_file(it->path()))
                files.push_back(it->path());
        }
        std::ranges::sort(files);
        for (auto const& file : files) {
            std::ifstream in(file);
            std::string text;
            int number = 0;
            while (std::getline(in, text)) {
                ++number;
                auto target = included_folder(text);
                if (!target)
                    target = opened_namespace(text);
                if (target && *target != module && modules.contains(*target))
                    edges.push_back(SourceEdge{.file = file, .line = number, .from = module, .to = *target});
            }
        }
    }
    return edges;
}

LayerReport check_layers(LayerTable const& table, std::string_view table_name, fs::path const& src_root)
{
    LayerReport report;
    auto const folders = module_folders(src_root);
    report.modules = folders.size();

    // Every folder has its line and every line its folder.
    for (auto const& folder : folders) {
        if (!table.modules.contains(folder))
            report.errors.push_back(std::string(table_name) + ": module " + folder + " has a folder but no line");
    }
    for (auto const& [name, module] : table.modules) {
        if (!folders.contains(name))
            report.errors.push_back(at_line(table_name, module.line) + ": module " + name +
                                    " has a line but no folder");
    }

    // Every allowed edge names a module and goes strictly down.
    for (auto const& [name, module] : table.modules) {
        for (auto const& to : module.allowed) {
            auto const target = table.modules.find(to);
            if (target == table.modules.end())
                report.errors.push_back(at_line(table_name, module.line) + ": " + name + " may include " + to +
                                        ", which has no line");
            else if (target->second.floor >= module.floor)
                report.errors.push_back(at_line(table_name, module.line) + ": " + edge_text(table, name, to) +
                                        ": an allowed edge must go strictly down");
        }
    }

    // The pending edges: known modules, upward or level (a downward one belongs among the allowed), not allowed
    // as well, each once.
    std::map<std::pair<std::string, std::string>, PendingEdge const*> pending;
    for (auto const& edge : table.pending) {
        auto const where = at_line(table_name, edge.line) + ": pending " + edge.from + " -> " + edge.to;
        auto const from = table.modules.find(edge.from);
        auto const to = table.modules.find(edge.to);
        if (from == table.modules.end() || to == table.modules.end()) {
            report.errors.push_back(where + ": names a module without a line");
            continue;
        }
        if (allowed(from->second, edge.to))
            report.errors.push_back(where + ": is an allowed edge as well");
        else if (to->second.floor < from->second.floor)
            report.errors.push_back(where + " goes down: list it among " + edge.from + "'s allowed modules");
        if (!pending.emplace(std::pair(edge.from, edge.to), &edge).second)
            report.errors.push_back(where + ": is listed twice");
    }

    // Every edge of the tree is allowed, or pending with a warning.
    std::set<std::pair<std::string, std::string>> seen;
    std::set<std::pair<std::string, std::string>> pending_used;
    for (auto const& edge : scan_module_edges(src_root, folders)) {
        auto const key = std::pair(edge.from, edge.to);
        seen.insert(key);
        auto const from = table.modules.find(edge.from);
        if (from == table.modules.end())
            continue;  // reported above: its folder has no line
        auto const where = edge.file.string() + ":" + std::to_string(edge.line) + ": " +
                           edge_text(table, edge.from, edge.to);
        if (allowed(from->second, edge.to))
            continue;
        if (auto const found = pending.find(key); found != pending.end()) {
            pending_used.insert(key);
            report.warnings.push_back(where + ": pending: " + found->second->reason);
            continue;
        }
        report.errors.push_back(where + ": " + edge.to + " is not among the modules " + edge.from + " may include");
    }
    report.edges = seen.size();

    // The pending list only shrinks: an edge the tree no longer holds must leave it.
    for (auto const& edge : table.pending) {
        if (pending.contains(std::pair(edge.from, edge.to)) && !pending_used.contains(std::pair(edge.from, edge.to)) &&
            !seen.contains(std::pair(edge.from, edge.to)))
            report.errors.push_back(at_line(table_name, edge.line) + ": pending " + edge.from + " -> " + edge.to +
                                    " is no longer in the tree: remove it");
    }
    return report;
}

LayerReport check_layer_tree(fs::path const& src_root, fs::path const& table_file)
{
    auto table = read_layer_table(table_file);
    if (!table) {
        LayerReport report;
        report.errors.push_back(table.error());
        return report;
    }
    return check_layers(*table, table_file.string(), src_root);
}

}  // namespace zolk::module_layers
