#include <fstream>

#include <gtest/gtest.h>

#include "foundation/boot_trace.hpp"
#include "foundation/interface_language.hpp"
#include "support/temp_dir.hpp"

namespace zolk {
namespace {

TEST(BootTrace, KeepsTheFirstMarkOfEachPhaseAndAtMostSixtyFour)
{
    reset_boot_trace_for_testing();
    boot_trace_mark("harness");
    boot_trace_mark("store_open");
    boot_trace_mark("harness");
    for (int i = 0; i < 100; ++i)
        boot_trace_mark("phase-" + std::to_string(i));
    auto const phases = boot_trace_phases();
    ASSERT_EQ(phases.size(), kMaxBootPhases);
    EXPECT_EQ(phases[0].name, "harness");
    EXPECT_EQ(phases[1].name, "store_open");
    EXPECT_LE(phases[0].at_ms, phases[1].at_ms);
    EXPECT_EQ(phases.back().name, "phase-61");
    reset_boot_trace_for_testing();
}

TEST(InterfaceLanguage, NormalisesCodesAndLanguageTags)
{
    struct Case {
        std::string_view text;
        std::optional<std::string> code;
    } const cases[] = {
        {"es", "es"}, {"pt-br", "pt-BR"}, {"PT", "pt-BR"}, {"pt_pt", "pt-BR"}, {"en-US", "en"},
        {"de-AT", "de"}, {"ja", "ja"}, {"", std::nullopt}, {"it", std::nullopt},
    };
    for (auto const& c : cases)
        EXPECT_EQ(normalize_language(c.text), c.code) << c.text;
}

TEST(InterfaceLanguage, LoadsTheStoredLanguageOrSpanish)
{
    zolk::testing::TempDir dir;
    auto const core = dir.path() / ".zolk-runtime" / "core";
    std::filesystem::create_directories(core);
    std::ofstream(core / "interface-language.json") << R"({"choice":"auto","language":"fr"})";
    load_interface_language(dir.path());
    EXPECT_EQ(interface_language(), "fr");
    std::ofstream(core / "interface-language.json") << R"({"language":5})";
    load_interface_language(dir.path());
    EXPECT_EQ(interface_language(), "es");
}

}  // namespace
}  // namespace zolk
