// The check that error codes are spelled only in their named helpers: a source file that calls an error
// record's constructors (`core_error(…)`, `core_error_with_message(…)`, `core_error_from_string_ref(…)`,
// `core_error_for_code(…)`, `refusal(…)`), whatever code it hands them, builds a `CoreError{"x", …}` from a literal
// code, or compares a `code`, an error's member or a variable, with a literal (`error.code == "x"`) breaks it,
// unless it is an errors file: a name ending in `errors.cpp` (the modules' `*_errors.cpp`) or foundation's
// `core_error.cpp` and `core_error.hpp`. Modules not yet converted are listed in a pending file: their uses are
// accepted with a warning, and each listed module must still hold one, so the list only shrinks.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zolk::error_literals {

// One use as the tree holds it: line `line` of `file`, in module `module` (the first folder under the source root),
// written as `what` (the call or comparison up to the literal and the literal, or a call up to its first argument).
struct LiteralUse {
    std::filesystem::path file;
    int line = 0;
    std::string module;
    std::string what;
};

struct PendingModule {
    std::string module;
    std::string reason;  // why its literals are still there and which work removes them
    int line = 0;        // 1-based line of the pending file
};

struct LiteralReport {
    std::vector<std::string> errors;    // each a broken rule, `where: what`
    std::vector<std::string> warnings;  // one per pending module, with its count of literals
    std::size_t files = 0;              // source files read
    std::size_t literals = 0;           // literal uses found, pending ones included

    [[nodiscard]] bool ok() const { return errors.empty(); }
};

// The uses in one file's text (a constructor call or a literal code), in line order. Comments, and literals
// inside other literals, do not count.
[[nodiscard]] std::vector<LiteralUse> scan_text(std::string_view text);

// Whether a file may spell codes: its name ends in `errors.cpp` or is `core_error.cpp` or `core_error.hpp`.
[[nodiscard]] bool is_errors_file(std::filesystem::path const& file);

// Every use in the `.hpp`, `.cpp`, `.h` and `.cc` files under `src_root` outside errors files, in path
// and line order. `files` counts the files read.
[[nodiscard]] std::vector<LiteralUse> scan_tree(std::filesystem::path const& src_root, std::size_t& files);

// Reads the pending file: `pending <module>: <why>` lines; `#` starts a comment. Errors (as `file:line: what`):
// a malformed line, a pending line without its reason, a module listed twice.
[[nodiscard]] std::expected<std::vector<PendingModule>, std::string> parse_pending(std::string_view text,
                                                                                   std::string_view file_name);

// Checks the tree under `src_root` against the pending file; a pending file that cannot be read or parsed is the
// report's one error.
[[nodiscard]] LiteralReport check_error_literals(std::filesystem::path const& src_root,
                                                 std::filesystem::path const& pending_file);

}  // namespace zolk::error_literals
