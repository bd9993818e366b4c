#include <fstream>

#include <gtest/gtest.h>

#include "desktop/interface_zoom.hpp"
#include "support/result_assertions.hpp"
#include "support/temp_dir.hpp"

namespace zolk::desktop {
namespace {

std::string read_text(std::filesystem::path const& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_text(std::filesystem::path const& path, std::string_view text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

TEST(InterfaceZoom, MatchesANumberToAStepWithinAThousandth)
{
    struct Case {
        double factor;
        std::optional<double> step;
    };
    Case const cases[] = {{1.0009, 1.0}, {1.0011, std::nullopt}, {0.6666, std::nullopt}, {0.6695, 0.67},
                          {1.2504, 1.25}, {1.33, std::nullopt},   {2, 2.0},              {-1, std::nullopt},
                          {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
                          {std::numeric_limits<double>::infinity(), std::nullopt}};
    for (auto const& c : cases)
        EXPECT_EQ(valid_zoom_factor(c.factor), c.step) << c.factor;
}

TEST(InterfaceZoom, CommandsMoveOneStepAndStopAtTheEnds)
{
    std::vector<double> seen;
    double current = 1.0;
    for (int i = 0; i < 6; ++i)
        seen.push_back(current = *next_zoom_step(current, "zoom_in"));
    EXPECT_EQ(seen, (std::vector<double>{1.1, 1.25, 1.5, 1.75, 2.0, 2.0}));
    seen.clear();
    current = 1.0;
    for (int i = 0; i < 5; ++i)
        seen.push_back(current = *next_zoom_step(current, "zoom_out"));
    EXPECT_EQ(seen, (std::vector<double>{0.9, 0.8, 0.75, 0.67, 0.67}));
    EXPECT_EQ(next_zoom_step(1.09, "zoom_in"), 1.1);
    EXPECT_EQ(next_zoom_step(1.75, "zoom_reset"), 1.0);
    EXPECT_EQ(next_zoom_step(1.0, "Zoom_in"), std::nullopt);
    EXPECT_EQ(next_zoom_step(1.0, "zoom"), std::nullopt);
}

TEST(InterfaceZoom, StoreSnapsWritesAndReloadsTheMainWindowsStep)
{
    zolk::testing::TempDir dir;
    auto const path = zoom_file_path(dir.path());
    auto store = WindowZoomStore::load(path);
    EXPECT_EQ(store->window_zoom("zolk"), 1.0);
    EXPECT_EQ(ZOLK_ASSERT_OK(store->set_window_zoom("zolk", 1.1004)), 1.1);
    EXPECT_EQ(read_text(path), R"({"zolk":1.1})");
    EXPECT_TRUE(zolk::testing::is_error(store->set_window_zoom("zolk", 1.2), "invalid_zoom", 400,
                                        "Ese tamaño de la interfaz no existe."));
    EXPECT_EQ(WindowZoomStore::load(path)->window_zoom("zolk"), 1.1);
    auto zoomed_in = store->apply_zoom_command("zolk", "zoom_in");
    ASSERT_TRUE(zoomed_in.has_value());
    EXPECT_EQ(ZOLK_ASSERT_OK(std::move(*zoomed_in)), 1.25);
    EXPECT_FALSE(store->apply_zoom_command("zolk", "zoom").has_value());
    auto reset = store->apply_zoom_command("zolk", "zoom_reset");
    ASSERT_TRUE(reset.has_value());
    EXPECT_EQ(ZOLK_ASSERT_OK(std::move(*reset)), 1.0);
    EXPECT_EQ(read_text(path), "{}");
    EXPECT_EQ(ZOLK_ASSERT_OK(store->set_window_zoom("zolk", 2)), 2.0);
    EXPECT_EQ(read_text(path), R"({"zolk":2.0})");
}

TEST(InterfaceZoom, StoreLoadsOnlyWellFormedFilesAndDropsValuesThatAreNoStep)
{
    struct Case {
        std::string_view text;
        double zolk;
        double other;
    };
    Case const cases[] = {
        {R"({"zolk":2,"other":0.9})", 2.0, 0.9},
        {R"({"zolk":1.3,"other":0.9})", 1.0, 0.9},
        {R"({"zolk":1.25,"other":"big"})", 1.0, 1.0},
        {R"({"zolk":1.25} x)", 1.0, 1.0},
        {R"([1.25])", 1.0, 1.0},
        {"not json", 1.0, 1.0},
        {R"({"zolk":1.25}   )", 1.25, 1.0},
    };
    for (auto const& c : cases) {
        zolk::testing::TempDir dir;
        auto const path = zoom_file_path(dir.path());
        write_text(path, c.text);
        auto const store = WindowZoomStore::load(path);
        EXPECT_EQ(store->window_zoom("zolk"), c.zolk) << c.text;
        EXPECT_EQ(store->window_zoom("other"), c.other) << c.text;
    }
}

TEST(InterfaceZoom, ProcessWideFactorTakesOnlySteps)
{
    reset_current_interface_zoom_for_testing();
    EXPECT_EQ(current_interface_zoom(), 1.0);
    set_current_interface_zoom(1.2504);
    EXPECT_EQ(current_interface_zoom(), 1.25);
    set_current_interface_zoom(1.33);
    EXPECT_EQ(current_interface_zoom(), 1.25);
    reset_current_interface_zoom_for_testing();
}

}  // namespace
}  // namespace zolk::desktop
