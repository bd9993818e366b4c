// zolk_error_literals <src-root> [<pending-file>]: checks that the core's error codes are spelled only in their
// named helpers (by default against <src-root>/error_literals.txt). Prints each pending module with its count of
// literals as a warning and each broken rule as an error, then a summary; exits 1 when any rule is broken, 2 on
// wrong arguments.
#include <cstdio>
#include <filesystem>

#include "literal_check.hpp"

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s <src-root> [<pending-file>]\n", argv[0]);
        return 2;
    }
    std::filesystem::path const root = argv[1];
    std::filesystem::path const pending = argc == 3 ? std::filesystem::path(argv[2]) : root / "error_literals.txt";
    auto const report = zolk::error_literals::check_error_literals(root, pending);
    for (auto const& warning : report.warnings)
        std::printf("warning: %s\n", warning.c_str());
    for (auto const& error : report.errors)
        std::printf("error: %s\n", error.c_str());
    std::printf("error literals: %zu files, %zu literal codes, %zu pending modules, %zu broken\n", report.files,
                report.literals, report.warnings.size(), report.errors.size());
    return report.ok() ? 0 : 1;
}
