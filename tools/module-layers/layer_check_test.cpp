// The layer check on scratch module trees written into a temporary folder.
#include "layer_check.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace zolk::module_layers {
namespace {

namespace fs = std::filesystem;

// A scratch source tree in a fresh temporary folder, removed with everything in it at the end of the test.
class ScratchTree {
public:
    ScratchTree() { fs::create_directories(m_root.path() / "src"); }
    ScratchTree(ScratchTree const&) = delete;
    ScratchTree& operator=(ScratchTree const&) = delete;

    fs::path src() const { return m_root.path() / "src"; }
    fs::path table() const { return m_root.path() / "module_layers.txt"; }

    void write(fs::path const& relative, std::string const& text) const
    {
        auto const path = src() / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
    void write_table(std::string const& text) const { std::ofstream(table()) << text; }

    LayerReport check() const { return check_layer_tree(src(), table()); }

private:
    testing::TempDir m_root;
};

// Three modules, each including only what its line allows: base at the bottom, store over it, feature on top.
void write_clean_tree(ScratchTree const& tree)
{
    tree.write("base/text.hpp", "#pragma once\n#include <string>\n");
    tree.write("base/text.cpp", "#include \"base/text.hpp\"\n");
    tree.write("store/rows.hpp", "#pragma once\n#include \"base/text.hpp\"\n");
    tree.write("store/nested/cache.cpp", "#include \"store/rows.hpp\"\n#include \"base/text.hpp\"\n");
    tree.write("feature/view.cpp", "#include \"store/rows.hpp\"\n  #  include \"base/text.hpp\"\n"
                                   "#include \"resources/feature.hpp\"\n");
    tree.write_table("# modules\n"
                     "base 0:\n"
                     "store 1: base\n"
                     "feature 2: store   # the top, its list continued on the next line\n"
                     "    base\n");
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

TEST(LayerCheck, PassesATreeThatKeepsToItsTable)
{
    ScratchTree tree;
    write_clean_tree(tree);
    auto const report = tree.check();
    EXPECT_TRUE(report.ok()) << joined(report.errors);
    EXPECT_TRUE(report.warnings.empty());
    EXPECT_EQ(report.modules, 3U);
    EXPECT_EQ(report.edges, 3U) << "store->base, feature->store, feature->base; resources/ is no module";
}

TEST(LayerCheck, FailsAnUpwardIncludeAndNamesTheEdgeWithItsFloors)
{
    ScratchTree tree;
    write_clean_tree(tree);
    tree.write("base/text.cpp", "#include \"base/text.hpp\"\n\n#include \"feature/view.hpp\"\n");
    auto const report = tree.check();
    ASSERT_FALSE(report.ok());
    auto const expected = (tree.src() / "base/text.cpp").string() + ":3: base -> feature (floor 0 -> floor 2)";
    EXPECT_TRUE(has_line(report.errors, expected)) << joined(report.errors);
}

TEST(LayerCheck, FailsAnEdgeThatGoesDownButIsNotListed)
{
    ScratchTree tree;
    write_clean_tree(tree);
    tree.write_table("base 0:\nstore 1: base\nfeature 2: store\n");
    auto const report = tree.check();
    ASSERT_FALSE(report.ok());
    EXPECT_TRUE(has_line(report.errors, "feature/view.cpp:2: feature -> base (floor 2 -> floor 0)"))
        << joined(report.errors);
    EXPECT_EQ(report.errors.size(), 1U) << joined(report.errors);
}

TEST(LayerCheck, CountsAnotherModulesNamespaceOpenedToDeclareItsNamesAsAnEdge)
{
    ScratchTree tree;
    write_clean_tree(tree);
    tree.write("store/hook.hpp", "#pragma once\nnamespace zolk::feature {\nclass View;\n}\n");
    auto const report = tree.check();
    ASSERT_FALSE(report.ok());
    EXPECT_TRUE(has_line(report.errors, "store/hook.hpp:2: store -> feature (floor 1 -> floor 2)"))
        << joined(report.errors);
}

TEST(LayerCheck, FailsAnAllowedEdgeThatDoesNotGoStrictlyDown)
{
    struct Case {
        char const* name;
        char const* table;
        char const* expected;
    };
    Case const cases[] = {
        {"up", "base 0: store\nstore 1: base\nfeature 2: store base\n",
         "module_layers.txt:1: base -> store (floor 0 -> floor 1): an allowed edge must go strictly down"},
        {"level", "base 0:\nstore 2: base\nfeature 2: store base\n",
         "module_layers.txt:3: feature -> store (floor 2 -> floor 2): an allowed edge must go strictly down"},
    };
    for (auto const& c : cases) {
        ScratchTree tree;
        write_clean_tree(tree);
        tree.write_table(c.table);
        auto const report = tree.check();
        EXPECT_FALSE(report.ok()) << c.name;
        EXPECT_TRUE(has_line(report.errors, c.expected)) << c.name << "\n" << joined(report.errors);
    }
}

TEST(LayerCheck, FailsAFolderWithoutItsLineAndALineWithoutItsFolder)
{
    ScratchTree tree;
    write_clean_tree(tree);
    tree.write("extra/thing.cpp", "#include \"base/text.hpp\"\n");
    tree.write_table("base 0:\nstore 1: base\nfeature 2: store base\ngone 3: base\n");
    auto const report = tree.check();
    ASSERT_FALSE(report.ok());
    EXPECT_TRUE(has_line(report.errors, "module extra has a folder but no line")) << joined(report.errors);
    EXPECT_TRUE(has_line(report.errors, "module_layers.txt:4: module gone has a line but no folder"))
        << joined(report.errors);
}

TEST(LayerCheck, AcceptsAPendingUpwardEdgeWithAWarningForEachUse)
{
    ScratchTree tree;
    write_clean_tree(tree);
    tree.write("store/rows.cpp", "#include \"store/rows.hpp\"\n#include \"feature/view.hpp\"\n");
    tree.write_table("base 0:\nstore 1: base\nfeature 2: store base\n"
                     "pending store -> feature: the view's reading moves into the store\n");
    auto const report = tree.check();
    EXPECT_TRUE(report.ok()) << joined(report.errors);
    ASSERT_EQ(report.warnings.size(), 1U);
    EXPECT_TRUE(has_line(report.warnings,
                         "store/rows.cpp:2: store -> feature (floor 1 -> floor 2): pending: the view's reading moves "
                         "into the store"));
}

TEST(LayerCheck, FailsAPendingEdgeTheTreeNoLongerHoldsOrThatGoesDown)
{
    ScratchTree tree;
    write_clean_tree(tree);
    tree.write_table("base 0:\nstore 1: base\nfeature 2: store\n"
                     "pending store -> feature: gone already\n"
                     "pending feature -> base: goes down\n");
    auto const report = tree.check();
    ASSERT_FALSE(report.ok());
    EXPECT_TRUE(has_line(report.errors, "module_layers.txt:4: pending store -> feature is no longer in the tree"))
        << joined(report.errors);
    EXPECT_TRUE(has_line(report.errors, "module_layers.txt:5: pending feature -> base goes down"))
        << joined(report.errors);
}

TEST(LayerCheck, FailsATableItCannotRead)
{
    struct Case {
        char const* name;
        char const* table;
        char const* expected;
    };
    Case const cases[] = {
        {"no colon", "base 0\n", "module_layers.txt:1: expected"},
        {"floor", "base low:\n", "module_layers.txt:1: the floor is a whole number from 0"},
        {"twice", "base 0:\nbase 1:\n", "module_layers.txt:2: module base has a line already"},
        {"pending without why", "base 0:\npending base -> base:\n", "module_layers.txt:2: a pending edge says why"},
        {"unknown allowed", "base 0:\nstore 1: base nowhere\nfeature 2: store base\n",
         "store may include nowhere, which has no line"},
    };
    for (auto const& c : cases) {
        ScratchTree tree;
        write_clean_tree(tree);
        tree.write_table(c.table);
        auto const report = tree.check();
        EXPECT_FALSE(report.ok()) << c.name;
        EXPECT_TRUE(has_line(report.errors, c.expected)) << c.name << "\n" << joined(report.errors);
    }
    ScratchTree tree;
    write_clean_tree(tree);
    fs::remove(tree.table());
    EXPECT_TRUE(has_line(tree.check().errors, "module_layers.txt: cannot be read"));
}

}  // namespace
}  // namespace zolk::module_layers
