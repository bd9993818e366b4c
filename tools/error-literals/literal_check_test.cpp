// The error-literal check on scratch source trees written into a temporary folder, and its scanner on texts.
#include "literal_check.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace zolk::error_literals {
namespace {

namespace fs = std::filesystem;

// A scratch source tree in a fresh temporary folder, removed with everything in it at the end of the test.
class ScratchTree {
public:
    ScratchTree() { fs::create_directories(m_root.path() / "src"); }
    ScratchTree(ScratchTree const&) = delete;
    ScratchTree& operator=(ScratchTree const&) = delete;

    fs::path src() const { return m_root.path() / "src"; }
    fs::path pending() const { return m_root.path() / "error_literals.txt"; }

    void write(fs::path const& relative, std::string const& text) const
    {
        auto const path = src() / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
    void write_pending(std::string const& text) const { std::ofstream(pending()) << text; }

    LiteralReport check() const { return check_error_literals(src(), pending()); }

private:
    testing::TempDir m_root;
};

// Two modules that reach their codes through helpers; the helpers spell them in errors files.
void write_clean_tree(ScratchTree const& tree)
{
    tree.write("base/core_error.cpp", "CoreError io_error() { return core_error(\"io_error\", kIo, 500); }\n");
    tree.write("store/store_errors.hpp", "inline constexpr std::string_view kRowMissing = \"row_missing\";\n");
    tree.write("store/store_errors.cpp", "CoreError row_missing() { return core_error(kRowMissing, kMsg, 404); }\n"
                                         "CoreError odd() { return CoreError{\"odd\", \"M.\", 409}; }\n");
    tree.write("store/rows.cpp", "// core_error(\"in_a_comment\", …) is no use\n"
                                 "auto e = row_missing(); if (e.code == kRowMissing) log(\"core_error(\\\"x\\\"\");\n"
                                 "std::size_t const n = 1'000; char const q = '\"';\n");
    tree.write("feature/view.cpp", "/* CoreError{\"in_a_block\"} */ return *fixed_refusal_of(code);\n");
    tree.write_pending("# nothing pending\n");
}

bool has_line(std::vector<std::string> const& lines, std::string const& part)
{
    return std::ranges::any_of(lines, [&](std::string const& line) { return line.find(part) != std::string::npos; });
}

std::string joined(std::vector<std::string> const& lines)
{
    std::string text;
    for (auto const& line : lines)
        text += line + "\n";
    return text;
}

TEST(ErrorLiterals, PassesATreeThatSpellsCodesOnlyInErrorsFiles)
{
    ScratchTree tree;
    write_clean_tree(tree);
    auto const report = tree.check();
    EXPECT_TRUE(report.ok()) << joined(report.errors);
    EXPECT_TRUE(report.warnings.empty());
    EXPECT_EQ(report.files, 3U) << "store_errors.hpp, rows.cpp, view.cpp; the errors files are not read";
    EXPECT_EQ(report.literals, 0U);
}

TEST(ErrorLiterals, FindsEachBuilderAndComparisonWithALiteralCode)
{
    struct Case {
        char const* text;
        char const* what;
        int line;
    };
    Case const cases[] = {
        {"return core_error(\"thread_denied\", kGenericErrorMessage, 409);", "core_error(\"thread_denied\"", 1},
        {"x;\nreturn zolk::core_error_with_message(\n    \"late\", std::move(m), 409);",
         "core_error_with_message(\"late\"", 2},
        {"core_error_from_string_ref( /* why */ \"ref\", m, 500)", "core_error_from_string_ref(\"ref\"", 1},
        {"\n\ncore_error_for_code(\"auth_required\")", "core_error_for_code(\"auth_required\"", 3},
        {"return std::unexpected(refusal(\"stale_turn\"));", "refusal(\"stale_turn\"", 1},
        {"return CoreError{\"window_unavailable\", \"M.\", 409};", "CoreError{\"window_unavailable\"", 1},
        {"return CoreError(u8\"wide\", m, 409);", "CoreError(u8\"wide\"", 1},
        {"return CoreError{.code = \"named\", .message = m, .status = 409};", "CoreError{\"named\"", 1},
        {"core_error(R\"(raw)\", m, 409)", "core_error(R\"(raw)\"", 1},
        {"if (written.error().code == \"io_error\")", "code == \"io_error\"", 1},
        {"if (error->code\n    != \"stale_turn\")", "code != \"stale_turn\"", 1},
        {"if (info.si_code == 1 || code == \"no_active_turn\") {}", "code == \"no_active_turn\"", 1},
    };
    for (auto const& c : cases) {
        auto const uses = scan_text(c.text);
        ASSERT_EQ(uses.size(), 1U) << c.text;
        EXPECT_EQ(uses[0].what, c.what) << c.text;
        EXPECT_EQ(uses[0].line, c.line) << c.text;
    }
}

TEST(ErrorLiterals, IgnoresCommentsOtherLiteralsAndCodesThatAreNotLiterals)
{
    for (char const* text : {
             "// core_error(\"x\", m, 409)",
             "/* core_error(\"x\", m, 409) */",
             "log(\"core_error(\\\"x\\\", m, 409)\");",
             "my_core_error(\"x\"); core_errors(\"x\"); fixed_refusal(\"x\");",
             "CoreError refused() { return invalid_input(kGenericErrorMessage, 409); }",
             "if (json_string_member(entry, \"code\") == \"x\") {}",
             "if (info.si_code == 1 || code == kNoActiveTurn) {}",
             "auto const n = 1'048'576; helper(\"M.\", 409);",
             "char const c = '\"'; helper(m, 409); char const d = '\"';",
             "CoreError (*limit)(); struct CoreError { std::string code; };",
         }) {
        EXPECT_TRUE(scan_text(text).empty()) << text << " found " << scan_text(text)[0].what;
    }
}

TEST(ErrorLiterals, FindsEveryConstructorCallWhateverItsCodeAndNamesItsFirstArgument)
{
    struct Case {
        char const* text;
        char const* what;
    };
    Case const cases[] = {
        {"return core_error(kThreadDenied, kGenericErrorMessage, 409);", "core_error(kThreadDenied"},
        {"return core_error_for_code(allowed.error());", "core_error_for_code(allowed.error()"},
        {"return refusal(code);", "refusal(code"},
        {"core_error_with_message(std::string(pick(a, b)), std::move(m), 500)",
         "core_error_with_message(std::string(pick(a, b))"},
        {"auto const n = 1'048'576; core_error(kCode, \"M.\", 409);", "core_error(kCode"},
        {"char const c = '\"'; core_error(kCode, m, 409); char const d = '\"';", "core_error(kCode"},
    };
    for (auto const& c : cases) {
        auto const uses = scan_text(c.text);
        ASSERT_EQ(uses.size(), 1U) << c.text;
        EXPECT_EQ(uses[0].what, c.what) << c.text;
    }
}

TEST(ErrorLiterals, FailsALiteralOutsideAnErrorsFileAndNamesItsPlace)
{
    ScratchTree tree;
    write_clean_tree(tree);
    tree.write("store/nested/cache.cpp", "\nreturn std::unexpected(core_error(\"cache_full\", kMsg, 409));\n");
    tree.write("store/store_errors.hpp", "inline CoreError bad() { return core_error(\"bad\", kMsg, 409); }\n");
    auto const report = tree.check();
    ASSERT_FALSE(report.ok());
    EXPECT_TRUE(has_line(report.errors, (tree.src() / "store/nested/cache.cpp").string() +
                                            ":2: core_error(\"cache_full\": an error code spelled outside an "
                                            "errors file"))
        << joined(report.errors);
    EXPECT_TRUE(has_line(report.errors, "store/store_errors.hpp:1: core_error(\"bad\"")) << joined(report.errors);
    EXPECT_EQ(report.errors.size(), 2U) << joined(report.errors);
}

TEST(ErrorLiterals, AcceptsAPendingModuleWithOneWarningForAllItsLiterals)
{
    ScratchTree tree;
    write_clean_tree(tree);
    tree.write("feature/a.cpp", "core_error(\"a\", m, 409);\nif (e.code == \"b\") {}\n");
    tree.write("feature/deep/b.cpp", "core_error_for_code(\"c\");\n");
    tree.write_pending("pending feature: its codes move to feature_errors.hpp with the feature's rewrite\n");
    auto const report = tree.check();
    EXPECT_TRUE(report.ok()) << joined(report.errors);
    EXPECT_EQ(report.literals, 3U);
    ASSERT_EQ(report.warnings.size(), 1U);
    EXPECT_EQ(report.warnings[0],
              "feature: 3 literal codes pending: its codes move to feature_errors.hpp with the feature's rewrite");
}

TEST(ErrorLiterals, FailsAPendingModuleWithoutLiteralsOrWithoutAFolder)
{
    ScratchTree tree;
    write_clean_tree(tree);
    tree.write_pending("pending store: converted already\n"
                       "pending gone: no such module\n");
    auto const report = tree.check();
    ASSERT_FALSE(report.ok());
    EXPECT_TRUE(
        has_line(report.errors, "error_literals.txt:1: pending store holds no literal code any more: remove it"))
        << joined(report.errors);
    EXPECT_TRUE(has_line(report.errors, "error_literals.txt:2: pending gone has no folder")) << joined(report.errors);
}

TEST(ErrorLiterals, FailsAPendingFileItCannotRead)
{
    struct Case {
        char const* name;
        char const* text;
        char const* expected;
    };
    Case const cases[] = {
        {"no colon", "pending feature\n", "error_literals.txt:1: expected `pending <module>: why`"},
        {"not pending", "feature: why\n", "error_literals.txt:1: expected"},
        {"no why", "# list\npending feature:\n", "error_literals.txt:2: a pending module says why"},
        {"twice", "pending feature: one\npending feature: two\n", "error_literals.txt:2: module feature is listed"},
    };
    for (auto const& c : cases) {
        ScratchTree tree;
        write_clean_tree(tree);
        tree.write_pending(c.text);
        auto const report = tree.check();
        EXPECT_FALSE(report.ok()) << c.name;
        EXPECT_TRUE(has_line(report.errors, c.expected)) << c.name << "\n" << joined(report.errors);
    }
    ScratchTree tree;
    write_clean_tree(tree);
    fs::remove(tree.pending());
    EXPECT_TRUE(has_line(tree.check().errors, "error_literals.txt: cannot be read"));
}

}  // namespace
}  // namespace zolk::error_literals
