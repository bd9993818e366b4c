// The allowed-edges table of the core's modules (src-core/src/module_layers.txt): each module's floor and the
// modules it may include, and a pending section of upward edges still in the tree that are accepted with a warning
// until the work that removes them lands. Parsing only; the rules live in layer_check.hpp.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zolk::module_layers {

struct ModuleLine {
    int floor = 0;
    std::vector<std::string> allowed;  // as written, in order
    int line = 0;                      // 1-based line of the table
};

struct PendingEdge {
    std::string from;
    std::string to;
    std::string reason;  // why it is still there and which work removes it
    int line = 0;
};

struct LayerTable {
    std::map<std::string, ModuleLine, std::less<>> modules;
    std::vector<PendingEdge> pending;
};

// Reads the table. A module line is `<module> <floor>: <module> <module> ...`, continued on indented lines that
// hold only module names; a pending line is `pending <module> -> <module>: <reason>`; `#` starts a comment.
// Errors (as `table:line: what`): a malformed line, a module named twice, a floor that is not a whole number from 0.
[[nodiscard]] std::expected<LayerTable, std::string> parse_layer_table(std::string_view text,
                                                                       std::string_view table_name);

// The same from a file; an unreadable file is an error too.
[[nodiscard]] std::expected<LayerTable, std::string> read_layer_table(std::filesystem::path const& file);

}  // namespace zolk::module_layers
