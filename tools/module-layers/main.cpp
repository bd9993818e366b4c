// zolk_module_layers <src-root> [<table>]: checks the core's module includes against the allowed-edges table
// (by default <src-root>/module_layers.txt). Prints each use of a pending edge as a warning and each broken rule
// as an error, then a summary; exits 1 when any rule is broken, 2 on wrong arguments.
#include <cstdio>
#include <filesystem>

#include "layer_check.hpp"

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s <src-root> [<table>]\n", argv[0]);
        return 2;
    }
    std::filesystem::path const root = argv[1];
    std::filesystem::path const table = argc == 3 ? std::filesystem::path(argv[2]) : root / "module_layers.txt";
    auto const report = zolk::module_layers::check_layer_tree(root, table);
    for (auto const& warning : report.warnings)
        std::printf("warning: %s\n", warning.c_str());
    for (auto const& error : report.errors)
        std::printf("error: %s\n", error.c_str());
    std::printf("module layers: %zu modules, %zu edges, %zu pending uses, %zu broken\n", report.modules,
                report.edges, report.warnings.size(), report.errors.size());
    return report.ok() ? 0 : 1;
}
