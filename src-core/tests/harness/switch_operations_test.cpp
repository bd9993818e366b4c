#include "harness/turns/switch_operations.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "support/result_assertions.hpp"
#include "support/temp_dir.hpp"

namespace zolk::harness {
namespace {

namespace fs = std::filesystem;

void write_file(fs::path const& path, std::string_view text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

constexpr std::string_view kRegistry = R"({
  "codex": {"active": "main", "accounts": [{"id": "main"}, {"id": "spare"}, {"id": "limited"}, {"id": "second"}]},
  "antigravity": {"active": "default", "accounts": [{"id": "default"}, {"id": "keyed"}, {"id": "google"}]},
  "claude": {"active": "a", "accounts": [{"id": "a"}, {"id": "b"}]}
})";

TEST(NextSwitchAccount, TakesTheFirstOtherSignedInAccountWhoseLimitHasReset)
{
    zolk::testing::TempDir dir;
    fs::path const folder = dir.path();
    write_file(folder / "accounts.json", kRegistry);
    write_file(folder / "codex" / "auth.json", "{}");  // the active account's; never a candidate
    write_file(folder / "codex-accounts" / "limited" / "auth.json", "{}");
    write_file(folder / "codex-accounts" / "second" / "auth.json", "{}");
    write_file(folder / "antigravity-accounts" / "google" / "zolk-google", "1700000000");
    write_file(folder / "account-limits.json", R"({"codex": {"limited": 1000}})");

    struct Case {
        std::string_view engine;
        std::uint64_t now_secs;
        std::optional<std::string> expected;
    } const cases[] = {
        {"codex", 999, "second"},   // "spare" has no sign-in file; "limited" resets at 1000
        {"codex", 1000, "limited"},
        {"antigravity", 0, "google"},
        {"claude", 0, std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.engine) + " at " + std::to_string(c.now_secs));
        EXPECT_EQ(ZOLK_ASSERT_OK(next_switch_account(folder, c.engine, c.now_secs)), c.expected);
    }

    // A limits file that is not of its shape counts as no limits at all.
    write_file(folder / "account-limits.json", R"({"codex": {"limited": 1000, "second": -1}})");
    EXPECT_EQ(ZOLK_ASSERT_OK(next_switch_account(folder, "codex", 0)), "limited");

    EXPECT_TRUE(zolk::testing::is_error(next_switch_account(folder, "gemini", 0), "invalid_input", 400,
                                        "Motor desconocido."));
}

TEST(HistorySaveFailedError, QuotesTheChatAndTheSavesOwnMessage)
{
    EXPECT_FALSE(history_save_failed_error(std::nullopt, "Plan"));
    auto const error = history_save_failed_error(core_error("storage_error", "No se pudo guardar.", 500), "Plan");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, "history_save_failed");
    EXPECT_EQ(error->status, 500);
    EXPECT_EQ(error->message, "No se pudo guardar en Zolk el historial de «Plan» antes de cambiar de motor (No se "
                              "pudo guardar.). El motor sigue igual; vuelve a intentarlo en un momento.");
}

TEST(CatalogModelFamilies, SplitsEachModelIdIntoNameWordsAndVersions)
{
    using model_family::ModelFamily;
    std::vector<Json> const entries = {
        Json{{"model", "GPT-5.1-Codex"}},    Json{{"model", "gpt-5-2025-08-07"}}, Json{{"model", "o3__mini."}},
        Json{{"model", "4.1"}},              Json{{"model", 5}},                   Json::object(),
        Json{{"model", "claude-007-x1000"}},
    };
    std::vector<std::optional<ModelFamily>> const expected = {
        ModelFamily{"gpt codex", {5, 1}}, ModelFamily{"gpt", {5, 8, 7}}, ModelFamily{"o3 mini", {}},
        ModelFamily{"", {4, 1}},          std::nullopt,                  std::nullopt,
        ModelFamily{"claude x1000", {7}},
    };
    EXPECT_EQ(catalog_model_families(entries), expected);
}

}  // namespace
}  // namespace zolk::harness
