#include "harness/engine_launch.hpp"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include <toml++/toml.h>

#include "foundation/sha256.hpp"
#include "foundation/state_file.hpp"
#include "harness/engine_command.hpp"
#include "harness/engine_config.hpp"
#include "support/result_assertions.hpp"
#include "support/temp_dir.hpp"

namespace zolk::harness {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A stand-in engine: prints its arguments, leaves a file in its temporary folder, and stays until its input
// closes (so the test can look at the running process).
constexpr char const* kEngineScript = R"(#!/bin/sh
printf '%s\n' "$@"
echo made > "$TMPDIR/made-by-engine"
cat >/dev/null
)";

constexpr char const* kFixedConfig = R"(
approval_policy = "never"
sandbox_mode = "danger-full-access"
web_search = "live"
cli_auth_credentials_store = "file"
check_for_update_on_startup = false
project_root_markers = []

[agents]
enabled = false

[features]
apps = false
plugins = false
multi_agent = false
multi_agent_v2 = false

[features.code_mode]
direct_only_tool_namespaces = ["mcp__zolk_integrations", "mcp__cua_repl"]

[analytics]
enabled = false

[mcp_servers]
)";

std::string read_file(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Everything up to end of file, waiting at most 20 seconds for the writer.
std::string read_to_end(int fd)
{
    std::string out;
    for (;;) {
        pollfd ready{.fd = fd, .events = POLLIN, .revents = 0};
        if (::poll(&ready, 1, 20'000) <= 0)
            return out + "<timed out>";
        char buffer[4096];
        auto const got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            return out;
        out.append(buffer, static_cast<std::size_t>(got));
    }
}

std::vector<std::string> split(std::string const& text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1)
        parts.push_back(text.substr(start, end - start));
    return parts;
}

mode_t mode_of(fs::path const& path)
{
    struct stat status{};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

std::vector<std::string> as_texts(std::vector<process::EnvironmentVariable> const& variables)
{
    std::vector<std::string> out;
    for (auto const& variable : variables)
        out.push_back(variable.name + "=" + variable.value);
    return out;
}

class EngineLaunch : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = fs::canonical(temp.path()) / "data";
        core = root / ".zolk-runtime" / "core";
        runtime = fs::canonical(temp.path()) / "runtime";
        for (char const* name : {"codex", "sqlite", "home", "appdata", "localappdata", "temp"})
            ASSERT_TRUE(create_private_dirs(core / name).has_value());
        ASSERT_TRUE(create_private_dirs(root / "workspaces" / "_runtime").has_value());
        ASSERT_TRUE(create_private_dirs(runtime).has_value());
    }

    EngineFolders folders() const { return {root, core}; }

    EngineProgram write_engine(std::string const& engine, std::string const& text = kEngineScript) const
    {
        fs::path const path = runtime / "engine";
        std::ofstream(path) << text;
        fs::permissions(path, fs::perms::owner_all);
        return EngineProgram{path, sha256_hex(text), engine};
    }

    fs::path config() const { return core / "codex" / "config.toml"; }

    testing::TempDir temp;
    fs::path root;
    fs::path core;
    fs::path runtime;
    std::vector<std::string> const own_environment{"HOME=/home/person", "SECRET=1", "SystemRoot=C:\\Windows",
                                                   "PATH=/opt/person/bin"};
};

TEST_F(EngineLaunch, EnvironmentIsExactlyTheFixedListPlusThePersonsEnvironmentForAdapters)
{
    std::vector<std::string> const own{"B=2", "A=1", "A=3", "NOEQUALS", "bad\xff=x", "C=\xfe", "D=a=b"};
    std::vector<std::string> fixed{
        "CODEX_HOME=" + (core / "codex").native(),
        "CODEX_SQLITE_HOME=" + (core / "sqlite").native(),
        "HOME=" + (core / "home").native(),
        "XDG_CONFIG_HOME=" + (core / "appdata").native(),
        "XDG_DATA_HOME=" + (core / "localappdata").native(),
        "XDG_CACHE_HOME=" + (core / "localappdata" / "cache").native(),
        "XDG_STATE_HOME=" + (core / "localappdata" / "state").native(),
        "TMPDIR=" + (core / "temp").native(),
        "DO_NOT_TRACK=1",
        "OTEL_SDK_DISABLED=true",
    };
    std::string const path = "PATH=/opt/zolk/runtime:/usr/local/bin:/usr/bin:/bin";
    std::string const person = R"({"A":"3","B":"2","D":"a=b"})";

    struct Case {
        char const* engine;
        std::vector<std::string> extra;
    };
    for (auto const& c : {Case{"codex", {}}, Case{"claude", {"ZOLK_CLAUDE_USER_ENV=" + person}},
                          Case{"antigravity", {"ZOLK_ANTIGRAVITY_USER_ENV=" + person}}}) {
        std::vector<std::string> expected = fixed;
        expected.insert(expected.end(), c.extra.begin(), c.extra.end());
        expected.push_back(path);
        EngineProgram const program{"/opt/zolk/runtime/engine", "", c.engine};
        EXPECT_EQ(as_texts(engine_environment(program, core, own)), expected) << c.engine;
    }
}

TEST_F(EngineLaunch, CodexStartsWithItsTwentyArgumentsInTheRuntimeFolderWithTheFixedEnvironment)
{
    EngineProgram const program = write_engine("codex");
    auto prepared = ZOLK_ASSERT_OK(prepare_engine_launch(program, folders()));
    auto engine = ZOLK_ASSERT_OK(start_engine_process(std::move(prepared), folders(), own_environment));

    // The interpreter's initial environment is what the process was started with.
    std::string const proc = "/proc/" + std::to_string(engine.child.pid());
    EXPECT_EQ(split(read_file(proc + "/environ"), '\0'),
              as_texts(engine_environment(program, core, own_environment)));
    EXPECT_EQ(fs::read_symlink(proc + "/cwd"), root / "workspaces" / "_runtime");

    engine.stdin_fd.reset();
    EXPECT_EQ(split(read_to_end(engine.stdout_fd.get()), '\n'),
              (std::vector<std::string>{
                  "-c", R"(approval_policy="never")", "-c", R"(sandbox_mode="danger-full-access")",
                  "-c", "features.apps=false", "-c", "features.plugins=false", "-c", "project_doc_max_bytes=0",
                  "-c", "agents.enabled=false", "-c", "features.multi_agent=false",
                  "-c", "features.multi_agent_v2=false", "app-server", "--listen", "stdio://", "--strict-config"}));
    EXPECT_EQ(ZOLK_ASSERT_OK(engine.child.stop(20s)), process::ExitStatus::exited(0));
    // What the engine writes is the person's alone.
    EXPECT_EQ(mode_of(core / "temp" / "made-by-engine"), 0600);
}

TEST_F(EngineLaunch, AdaptersStartWithTheirModeSwitchAndThePersonsEnvironment)
{
    for (auto const& [engine_name, switch_name, variable] :
         {std::tuple{"claude", "--zolk-claude-engine", "ZOLK_CLAUDE_USER_ENV"},
          std::tuple{"antigravity", "--zolk-antigravity-engine", "ZOLK_ANTIGRAVITY_USER_ENV"}}) {
        EngineProgram const program = write_engine(engine_name);
        auto prepared = ZOLK_ASSERT_OK(prepare_engine_launch(program, folders()));
        auto engine = ZOLK_ASSERT_OK(start_engine_process(std::move(prepared), folders(), own_environment));
        auto const environment =
            split(read_file("/proc/" + std::to_string(engine.child.pid()) + "/environ"), '\0');
        std::string const expected_person =
            std::string(variable) + R"(={"HOME":"/home/person","PATH":"/opt/person/bin","SECRET":"1",)"
                                    R"("SystemRoot":"C:\\Windows"})";
        EXPECT_EQ(std::ranges::count(environment, expected_person), 1) << engine_name;
        EXPECT_EQ(std::ranges::count(environment, "HOME=" + (core / "home").native()), 1) << engine_name;
        engine.stdin_fd.reset();
        EXPECT_EQ(read_to_end(engine.stdout_fd.get()), std::string(switch_name) + "\n") << engine_name;
    }
}

TEST_F(EngineLaunch, RefusesAProgramWhoseFileChangedOrCannotBeRead)
{
    EngineProgram program = write_engine("codex");
    std::ofstream(program.path) << kEngineScript << "# changed\n";
    EXPECT_TRUE(testing::is_error(prepare_engine_launch(program, folders()), "runtime_changed", 409,
                                  "El runtime cambió; hay que verificar su contrato antes de usarlo."));
    EXPECT_FALSE(fs::exists(config()));  // nothing written before the digest matched

    program.path = runtime / "missing";
    EXPECT_TRUE(testing::is_error(prepare_engine_launch(program, folders()), "io_error", 500, kIoErrorMessage));
    program.path.clear();
    EXPECT_TRUE(testing::is_error(prepare_engine_launch(program, folders()), "io_error", 500, kIoErrorMessage));
}

TEST_F(EngineLaunch, ConfigurationKeepsTheFixedSettingsAndOnlyThePreviousAppsEntry)
{
    struct Case {
        char const* what;
        std::optional<std::string> previous;
        std::string expected_extra;
    };
    std::vector<Case> const cases{
        {"no previous file", std::nullopt, ""},
        {"an apps table and other keys", R"(model = "o3"
approval_policy = "on-request"
apps = { gmail = { enabled = true, tools = ["send", "read"] } }
[features]
plugins = true
)",
         R"(apps = { gmail = { enabled = true, tools = ["send", "read"] } })"},
        {"apps of another type", "apps = [1, \"two\"]\n", R"(apps = [1, "two"])"},
        {"other keys and no apps", "[mcp_servers.x]\ncommand = \"y\"\n", ""},
    };
    for (auto const& c : cases) {
        fs::remove(config());
        if (c.previous)
            std::ofstream(config()) << *c.previous;
        ZOLK_ASSERT_OK(write_engine_config(root, core));
        toml::table const expected = toml::parse(c.expected_extra + "\n" + kFixedConfig);
        toml::table const written = toml::parse(read_file(config()));
        EXPECT_TRUE(written == expected) << c.what << ":\n" << read_file(config());
        EXPECT_EQ(mode_of(config()), 0600) << c.what;
        EXPECT_FALSE(fs::exists(core / "codex" / "config.tmp")) << c.what;
    }
}

TEST_F(EngineLaunch, KeepsAPreviousConfigurationThatCannotBeRead)
{
    struct Case {
        char const* what;
        std::string text;
        char const* code;
    };
    for (auto const& c : {Case{"not TOML", "approval_policy = \n[[", "app_config_invalid"},
                          Case{"not UTF-8", "model = \"\xff\"\n", "io_error"}}) {
        std::ofstream(config(), std::ios::binary | std::ios::trunc) << c.text;
        auto const result = prepare_engine_launch(write_engine("codex"), folders());
        if (std::string_view(c.code) == "app_config_invalid")
            EXPECT_TRUE(testing::is_error(result, "app_config_invalid", 409,
                                          "La configuración de complementos requiere revisión; se conservó el "
                                          "archivo original."));
        else
            EXPECT_TRUE(testing::is_error(result, "io_error", 500, kIoErrorMessage));
        EXPECT_EQ(read_file(config()), c.text) << c.what;
    }
}

TEST_F(EngineLaunch, MakesTheEngineFilesPrivateAndRefusesALinkedCredentialsFile)
{
    for (char const* name : {"codex", "home", "temp"})
        fs::permissions(core / name, fs::perms(0755));
    std::ofstream(core / "codex" / "config.tmp") << "left by a failed start";
    fs::permissions(core / "codex" / "config.tmp", fs::perms(0644));
    ZOLK_ASSERT_OK(prepare_engine_launch(write_engine("codex"), folders()));
    for (char const* name : {"codex", "sqlite", "home", "appdata", "localappdata", "temp"})
        EXPECT_EQ(mode_of(core / name), 0700) << name;
    EXPECT_EQ(mode_of(config()), 0600);

    fs::remove(config());
    std::ofstream(temp / "outside.json") << "{}";
    fs::create_symlink(temp / "outside.json", core / "codex" / "auth.json");
    EXPECT_TRUE(testing::is_error(prepare_engine_launch(write_engine("codex"), folders()), "workspace_denied", 409,
                                  kGenericErrorMessage));
    EXPECT_FALSE(fs::exists(config()));
}

}  // namespace
}  // namespace zolk::harness
