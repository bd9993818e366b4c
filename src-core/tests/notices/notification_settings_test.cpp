#include "notices/notification_settings.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace zolk::notices {
namespace {

TEST(NotificationSettings, ReadMemberByMemberWithDefaultsAndRefuseBadValues)
{
    struct Case {
        std::string_view text;
        std::optional<NotificationSettings> read;
    } const cases[] = {
        {R"({})", NotificationSettings{true, 5}},
        {R"({"windows":false})", NotificationSettings{false, 5}},
        {R"({"windows":true,"idle_minutes":30,"other":"x"})", NotificationSettings{true, 30}},
        {R"([false])", NotificationSettings{false, 5}},
        {R"([true,12])", NotificationSettings{true, 12}},
        {R"({"idle_minutes":-1})", std::nullopt},
        {R"({"idle_minutes":2.5})", std::nullopt},
        {R"({"idle_minutes":"5"})", std::nullopt},
        {R"({"windows":"yes"})", std::nullopt},
        {R"({"windows":true,"windows":false})", std::nullopt},
        {R"("texto")", std::nullopt},
        {R"({"windows":)", std::nullopt},
    };
    for (auto const& c : cases)
        EXPECT_EQ(parse_notification_settings(c.text), c.read) << c.text;
}

TEST(NotificationSettings, FallBackToTheDefaultsWhenTheFileDoesNotRead)
{
    zolk::testing::TempDir dir;
    EXPECT_EQ(read_notification_settings(dir.path())->copy(), (NotificationSettings{true, 5}));

    auto const core = dir.path() / ".zolk-runtime" / "core";
    std::filesystem::create_directories(core);
    std::ofstream(core / "notifications.json") << R"({"windows":false,"idle_minutes":9})";
    EXPECT_EQ(read_notification_settings(dir.path())->copy(), (NotificationSettings{false, 9}));
    std::ofstream(core / "notifications.json") << R"({"idle_minutes":-3})";
    EXPECT_EQ(read_notification_settings(dir.path())->copy(), (NotificationSettings{true, 5}));
}

}  // namespace
}  // namespace zolk::notices
