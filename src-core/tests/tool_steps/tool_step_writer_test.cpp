#include "tool_steps/tool_step_writer.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tool_steps/tool_step_reader.hpp"
#include "support/temp_dir.hpp"

namespace zolk::tool_steps {
namespace {

namespace fs = std::filesystem;

std::string file_text(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void write_text(fs::path const& path, std::string const& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

Json guion_view(std::string code)
{
    return *tool_step_view("guion", Json{{"code", std::move(code)}}, Json{{"ok", true}});
}

std::vector<std::string> folder_entries(fs::path const& folder)
{
    std::vector<std::string> names;
    for (auto const& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
}

TEST(ToolStepView, KeepsEachToolsOwnArgumentsAndTheResultText)
{
    struct Case {
        std::string_view tool;
        Json arguments;
        Result<Json> outcome;
        std::optional<std::string> view;  // compact JSON; none: no view
    };
    std::vector<Case> const cases{
        {"guion", Json{{"code", "print(1)"}, {"extra", 1}}, Json{{"ok", true}, {"value", 1}},
         R"j({"arguments":{"code":"print(1)"},"result":{"content":[{"text":"{\"ok\":true,\"value\":1}","type":"text"}]}})j"},
        {"guion", Json::object(), std::unexpected(core_error("guion_failed", "Falló el guion.", 500)),
         R"({"arguments":{"code":null},"result":{"content":[{"text":"{\"error_code\":\"guion_failed\",\"message\":\"Falló el guion.\",\"ok\":false}","type":"text"}]}})"},
        {"aviso_visto", Json{{"motivo", "visto"}}, Json("hecho"),
         R"({"arguments":{"motivo":"visto"},"result":{"content":[{"text":"\"hecho\"","type":"text"}]}})"},
        {"chat_message", Json{{"chat_id", "c1"}, {"message", "hola"}}, Json{{"sent", true}},
         R"({"arguments":{"chat_id":"c1","message":"hola"}})"},
        {"chat_message", Json("not an object"), Json(nullptr), R"({"arguments":{"chat_id":null,"message":null}})"},
        {"guion_x", Json{{"code", "x"}}, Json(nullptr), std::nullopt},
        {"browser", Json::object(), Json(nullptr), std::nullopt},
    };
    for (auto const& c : cases) {
        auto const view = tool_step_view(c.tool, c.arguments, c.outcome);
        EXPECT_EQ(view ? std::optional(compact_json(*view)) : std::nullopt, c.view) << c.tool;
    }
}

TEST(RecordToolStep, AppendsOneStepPerCallAndReplacesTheFileWhole)
{
    zolk::testing::TempDir dir;
    auto const base = dir.path() / "codex";
    record_tool_step(base, "thread-1", "u1", "guion", "7", guion_view("a"));
    // A second answer to the same call of the same turn is the same step.
    record_tool_step(base, "thread-1", "u1", "guion", "7", guion_view("b"));
    record_tool_step(base, "thread-1", "u1", "guion", "\"7\"", guion_view("c"));
    record_tool_step(base, "thread-1", "u2", "guion", "7", guion_view("d"));

    auto const path = base / "tool-steps" / "thread-1.json";
    EXPECT_EQ(tool_steps_path(base, "thread-1"), path);
    Json const steps = Json::parse(file_text(path));
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(compact_json(steps[0]),
              R"({"tool":"guion","turn":"u1","view":{"arguments":{"code":"a"},"result":{"content":[{"text":"{\"ok\":true}","type":"text"}]}},"wire":"7"})");
    EXPECT_EQ(steps[1]["wire"], "\"7\"");
    EXPECT_EQ(steps[2]["turn"], "u2");
    EXPECT_EQ(file_text(path), compact_json(steps));
    // The temporary siblings are gone once renamed over the target.
    EXPECT_EQ(folder_entries(base / "tool-steps"), std::vector<std::string>{"thread-1.json"});
    EXPECT_EQ(read_tool_steps(base, "thread-1"), std::vector<Json>(steps.begin(), steps.end()));
}

TEST(RecordToolStep, AThreadIdOutsideTheAllowedFormHasNoFile)
{
    zolk::testing::TempDir dir;
    auto const base = dir.path() / "codex";
    std::vector<std::string> const refused{std::string(101, 'a'), "", "a.b", "a b", "ñandú", "../x", "a/b"};
    for (auto const& id : refused) {
        EXPECT_FALSE(tool_steps_path(base, id).has_value()) << id;
        record_tool_step(base, id, "u1", "guion", "1", guion_view("a"));
        EXPECT_TRUE(read_tool_steps(base, id).empty()) << id;
    }
    EXPECT_FALSE(fs::exists(base));

    std::string const longest = std::string(99, 'Z') + "-";
    std::string const mixed = "Ab_9-z";
    for (auto const& id : {longest, mixed}) {
        record_tool_step(base, id, "u1", "guion", "1", guion_view("a"));
        EXPECT_EQ(read_tool_steps(base, id).size(), 1u) << id;
    }
}

TEST(RecordToolStep, TheNewestTwoThousandStepsAreKept)
{
    zolk::testing::TempDir dir;
    auto const base = dir.path() / "codex";
    Json full = Json::array();
    for (int i = 0; i < 2000; ++i)
        full.push_back(Json{{"tool", "guion"}, {"turn", "u1"}, {"view", Json::object()}, {"wire", std::to_string(i)}});
    write_text(base / "tool-steps" / "t.json", compact_json(full));

    record_tool_step(base, "t", "u1", "guion", "2000", guion_view("new"));
    auto const steps = read_tool_steps(base, "t");
    ASSERT_EQ(steps.size(), 2000u);
    EXPECT_EQ(steps.front()["wire"], "1");
    EXPECT_EQ(steps.back()["wire"], "2000");
}

TEST(RecordToolStep, AFileThatIsNoListIsReplacedButOneThatCannotBeReadIsLeftAlone)
{
    zolk::testing::TempDir dir;
    auto const base = dir.path() / "codex";
    auto const path = base / "tool-steps" / "t.json";
    for (std::string const text : {"{\"tool\":\"guion\"}", "not json", "[1,"}) {
        write_text(path, text);
        EXPECT_TRUE(read_tool_steps(base, "t").empty()) << text;
        record_tool_step(base, "t", "u1", "guion", "1", guion_view("a"));
        auto const steps = read_tool_steps(base, "t");
        ASSERT_EQ(steps.size(), 1u) << text;
        EXPECT_EQ(steps[0]["wire"], "1");
    }

    // The recorded steps sit behind a path that fails to read (here a link to a folder): the steps are never
    // taken for an empty record and replaced.
    auto const kept = base / "kept.json";
    fs::rename(path, kept);
    fs::create_directories(base / "a-folder");
    fs::create_symlink(base / "a-folder", path);
    EXPECT_TRUE(read_tool_steps(base, "t").empty());
    record_tool_step(base, "t", "u1", "guion", "2", guion_view("b"));
    EXPECT_TRUE(fs::is_symlink(path));

    // Readable again, the next step joins the recorded ones.
    fs::remove(path);
    fs::rename(kept, path);
    record_tool_step(base, "t", "u1", "guion", "3", guion_view("c"));
    auto const steps = read_tool_steps(base, "t");
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0]["wire"], "1");
    EXPECT_EQ(steps[1]["wire"], "3");
}

TEST(RecordToolStep, WritersOfManyThreadsLoseNoStep)
{
    zolk::testing::TempDir dir;
    auto const base = dir.path() / "codex";
    std::vector<std::jthread> writers;
    for (int w = 0; w < 6; ++w) {
        writers.emplace_back([&base, w] {
            for (int i = 0; i < 10; ++i)
                record_tool_step(base, "shared", "u1", "aviso_visto", std::to_string(w * 100 + i),
                                 *tool_step_view("aviso_visto", Json::object(), Json(nullptr)));
        });
    }
    writers.clear();
    EXPECT_EQ(read_tool_steps(base, "shared").size(), 60u);
}

}  // namespace
}  // namespace zolk::tool_steps
