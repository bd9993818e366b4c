// The layer check of the core's modules: every `#include "<module>/..."` in src-core/src/<module>/ (and every
// `namespace zolk::<module>` opened there to declare another module's names) is an edge from the including module
// to the included one. An edge must be in the including module's allowed list of the table, and every allowed edge
// must go strictly down in floors, so the modules can form no cycle. Upward edges still in the tree are listed in
// the table's pending section: accepted with a warning, and each must still be in use, so the list only shrinks.
#pragma once

#include <cstddef>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "layer_table.hpp"

namespace zolk::module_layers {

// One edge as the tree holds it: line `line` of `file`, in module `from`, reaches module `to`.
struct SourceEdge {
    std::filesystem::path file;
    int line = 0;
    std::string from;
    std::string to;
};

struct LayerReport {
    std::vector<std::string> errors;    // each a broken rule, `where: what`
    std::vector<std::string> warnings;  // each use of a pending edge
    std::size_t modules = 0;
    std::size_t edges = 0;  // distinct module-to-module edges in the tree

    [[nodiscard]] bool ok() const { return errors.empty(); }
};

// The module folders directly under `src_root`, in name order.
[[nodiscard]] std::set<std::string> module_folders(std::filesystem::path const& src_root);

// Every edge of the `.hpp`, `.cpp`, `.h` and `.cc` files under each module folder, in path and line order; an
// include of the module's own headers or of anything that is not a module folder is no edge.
[[nodiscard]] std::vector<SourceEdge> scan_module_edges(std::filesystem::path const& src_root,
                                                        std::set<std::string> const& modules);

// Checks the tree under `src_root` against the table (named `table_name` in messages).
[[nodiscard]] LayerReport check_layers(LayerTable const& table, std::string_view table_name,
                                       std::filesystem::path const& src_root);

// Reads the table file and checks the tree; a table that cannot be read or parsed is the report's one error.
[[nodiscard]] LayerReport check_layer_tree(std::filesystem::path const& src_root,
                                           std::filesystem::path const& table_file);

}  // namespace zolk::module_layers
