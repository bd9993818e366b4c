#include "harness/connection/engine_launch.hpp"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include <toml++/toml.h>

#include "foundation/sha256.hpp"
#include "foundation/state_file.hpp"
#include "harness/connection/engine_command.hpp"
#include "harness/connection/engine_config.hpp"
#include "harness/execution_policy.hpp"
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

// A TOML document as JSON, through the TOML library's own JSON writer.
Json toml_as_json(toml::table const& table)
{
    std::ostringstream out;
    out << toml::json_formatter{table};
    return parse_json(out.str()).value_or(Json());
}

// The value at a dotted key ("features.apps"); nothing when a part is missing.
std::optional<Json> at_dotted_key(Json const& value, std::string_view key)
{
    Json const* current = &value;
    for (auto const part : split(std::string(key) + ".", '.')) {
        if (!current->is_object() || !current->contains(part))
            return std::nullopt;
        current = &(*current)[part];
    }
    return *current;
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

    engines::EngineProgram write_engine(std::string const& engine, std::string const& text = kEngineScript) const
    {
        fs::path const path = runtime / "engine";
        std::ofstream(path) << text;
        fs::permissions(path, fs::perms::owner_all);
        return engines::EngineProgram{path, sha256_hex(text), engine};
    }

    fs::path config() const { return core / "codex" / "config.toml"; }

    testing::TempDir temp;
    fs::path root;
    fs::path core;
    fs::path runtime;
    std::vector<std::string> const own_environment{"HOME=/home/person", "SECRET=1", "SystemRoot=C:\\Windows",
                                                   "PATH=/opt/person/bin"};
};

// The person's environment reaches an adapter engine as one JSON object that reads back as the valid "NAME=VALUE"
// entries, a later entry of a name winning; an entry without "=" or that is not UTF-8 is left out.
TEST_F(EngineLaunch, ThePersonsEnvironmentReadsBackFromItsJson)
{
    struct Case {
        char const* what;
        std::vector<std::string> own;
        Json expected;
    };
    std::vector<Case> const cases{
        {"none", {}, Json::object()},
        {"plain", {"B=2", "A=1"}, Json{{"A", "1"}, {"B", "2"}}},
        {"a name twice", {"A=1", "A=3"}, Json{{"A", "3"}}},
        {"an equals sign in the value", {"D=a=b", "E="}, Json{{"D", "a=b"}, {"E", ""}}},
        {"refused entries", {"NOEQUALS", "bad\xff=x", "C=\xfe", "F=6"}, Json{{"F", "6"}}},
    };
    for (auto const& c : cases) {
        auto const read_back = parse_json(person_environment_json(c.own));
        ASSERT_TRUE(read_back) << c.what;
        EXPECT_TRUE(json_strict_equal(*read_back, c.expected)) << c.what << ": " << *read_back;
    }
}

// The engine runs the checked file with the command line of its kind, in the runtime folder, with its home, data and
// temporary folders inside the core state folder and nothing of the program's own environment; programs beside it are
// found first; what it writes is the person's alone.
TEST_F(EngineLaunch, TheEngineStartsInsideTheCoreFolderWithNothingOfTheProgramsEnvironment)
{
    std::ofstream(runtime / "beside") << "#!/bin/sh\necho found beside\n";
    fs::permissions(runtime / "beside", fs::perms::owner_all);
    engines::EngineProgram const program = write_engine("codex", std::string(kEngineScript) + "beside\n");
    auto prepared = ZOLK_ASSERT_OK(prepare_engine_launch(program, folders()));
    auto engine = ZOLK_ASSERT_OK(start_engine_process(std::move(prepared), folders(), own_environment));

    std::string const proc = "/proc/" + std::to_string(engine.child.pid());
    auto const environment = split(read_file(proc + "/environ"), '\0');
    EXPECT_EQ(fs::read_symlink(proc + "/cwd"), root / "workspaces" / "_runtime");
    for (auto const& own : own_environment)
        EXPECT_EQ(std::ranges::count(environment, own), 0) << own;
    std::size_t folders_given = 0;
    for (auto const& entry : environment) {
        auto const value = fs::path(entry.substr(entry.find('=') + 1));
        if (!value.is_absolute() || entry.starts_with("PATH="))
            continue;
        ++folders_given;
        auto const [end, _] = std::mismatch(core.begin(), core.end(), value.begin(), value.end());
        EXPECT_TRUE(end == core.end()) << entry;
    }
    EXPECT_GT(folders_given, 0u);

    engine.stdin_fd.reset();
    std::vector<std::string> expected_output = engine_arguments("codex");
    expected_output.push_back("found beside");
    EXPECT_EQ(split(read_to_end(engine.stdout_fd.get()), '\n'), expected_output);
    EXPECT_EQ(ZOLK_ASSERT_OK(engine.child.stop(20s)), process::ExitStatus::exited(0));
    EXPECT_EQ(mode_of(core / "temp" / "made-by-engine"), 0600);
}

// An adapter engine gets its own command line and, on top of what the Codex engine gets, only the person's
// environment, once, as the JSON that reads back.
TEST_F(EngineLaunch, AnAdapterGetsItsCommandLineAndThePersonsEnvironmentOnTopOfTheEngines)
{
    auto const environment_of = [&](StartedEngine const& engine) {
        return split(read_file("/proc/" + std::to_string(engine.child.pid()) + "/environ"), '\0');
    };
    std::vector<std::string> codex_environment;
    {
        auto prepared = ZOLK_ASSERT_OK(prepare_engine_launch(write_engine("codex"), folders()));
        auto codex = ZOLK_ASSERT_OK(start_engine_process(std::move(prepared), folders(), own_environment));
        codex_environment = environment_of(codex);
        codex.stdin_fd.reset();
        (void)read_to_end(codex.stdout_fd.get());
    }

    for (char const* engine_name : {"claude", "antigravity"}) {
        engines::EngineProgram const program = write_engine(engine_name);
        auto prepared = ZOLK_ASSERT_OK(prepare_engine_launch(program, folders()));
        auto engine = ZOLK_ASSERT_OK(start_engine_process(std::move(prepared), folders(), own_environment));
        std::vector<std::string> added;
        for (auto const& entry : environment_of(engine))
            if (std::ranges::count(codex_environment, entry) == 0)
                added.push_back(entry);
        ASSERT_EQ(added.size(), 1u) << engine_name;
        auto const person = parse_json(added[0].substr(added[0].find('=') + 1));
        ASSERT_TRUE(person) << added[0];
        EXPECT_TRUE(json_strict_equal(*person, *parse_json(person_environment_json(own_environment)))) << engine_name;
        engine.stdin_fd.reset();
        auto output = split(read_to_end(engine.stdout_fd.get()), '\n');
        EXPECT_EQ(output, engine_arguments(engine_name)) << engine_name;
        EXPECT_EQ(std::ranges::count(output, "-c"), 0) << engine_name;  // none of the Codex engine's settings
    }
}

TEST_F(EngineLaunch, RefusesAProgramWhoseFileChangedOrCannotBeRead)
{
    engines::EngineProgram program = write_engine("codex");
    std::ofstream(program.path) << kEngineScript << "# changed\n";
    EXPECT_TRUE(testing::is_error(prepare_engine_launch(program, folders()), "runtime_changed", 409,
                                  "El runtime cambió; hay que verificar su contrato antes de usarlo."));
    EXPECT_FALSE(fs::exists(config()));  // nothing written before the digest matched

    program.path = runtime / "missing";
    EXPECT_TRUE(testing::is_error(prepare_engine_launch(program, folders()), "io_error", 500, kIoErrorMessage));
    program.path.clear();
    EXPECT_TRUE(testing::is_error(prepare_engine_launch(program, folders()), "io_error", 500, kIoErrorMessage));
}

// The written configuration passes the check the engine's handshake makes of what the engine read, and no setting
// given on the Codex command line contradicts it.
TEST_F(EngineLaunch, TheConfigurationPassesTheHandshakeCheckAndAgreesWithTheCommandLine)
{
    ZOLK_ASSERT_OK(write_engine_config(root, core));
    Json const written = toml_as_json(toml::parse(read_file(config())));
    EXPECT_TRUE(config_matches_execution_policy(Json{{"config", written}})) << written;

    auto const arguments = engine_arguments("codex");
    std::size_t overrides = 0;
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] != "-c")
            continue;
        ++overrides;
        auto const& setting = arguments[i + 1];
        auto const equals = setting.find('=');
        ASSERT_NE(equals, std::string::npos) << setting;
        Json const value = toml_as_json(toml::parse("v = " + setting.substr(equals + 1)))["v"];
        auto const in_file = at_dotted_key(written, setting.substr(0, equals));
        if (in_file)
            EXPECT_TRUE(json_strict_equal(*in_file, value)) << setting << " against " << *in_file;
    }
    EXPECT_GT(overrides, 0u);
}

// Of a previous file only its top-level `apps` entry survives, unchanged whatever its type: the rest of the written
// file is what a start without a previous file writes, and writing again over it changes nothing.
TEST_F(EngineLaunch, ConfigurationKeepsOnlyThePreviousAppsEntry)
{
    ZOLK_ASSERT_OK(write_engine_config(root, core));
    Json const fresh = toml_as_json(toml::parse(read_file(config())));
    EXPECT_FALSE(fresh.contains("apps"));

    struct Case {
        char const* what;
        std::string previous;
    };
    std::vector<Case> const cases{
        {"an apps table and other keys", R"(model = "o3"
approval_policy = "on-request"
apps = { gmail = { enabled = true, tools = ["send", "read"] } }
[features]
plugins = true
)"},
        {"apps of another type", "apps = [1, \"two\"]\n"},
        {"other keys and no apps", "[mcp_servers.x]\ncommand = \"y\"\n"},
    };
    for (auto const& c : cases) {
        std::ofstream(config(), std::ios::trunc) << c.previous;
        ZOLK_ASSERT_OK(write_engine_config(root, core));
        std::string const text = read_file(config());
        Json written = toml_as_json(toml::parse(text));
        Json const previous = toml_as_json(toml::parse(c.previous));
        EXPECT_EQ(written.contains("apps"), previous.contains("apps")) << c.what;
        if (previous.contains("apps"))
            EXPECT_TRUE(json_strict_equal(written["apps"], previous["apps"])) << c.what << ": " << written["apps"];
        written.erase("apps");
        EXPECT_TRUE(json_strict_equal(written, fresh)) << c.what << ":\n" << text;
        EXPECT_EQ(mode_of(config()), 0600) << c.what;
        EXPECT_FALSE(fs::exists(core / "codex" / "config.tmp")) << c.what;

        ZOLK_ASSERT_OK(write_engine_config(root, core));
        EXPECT_EQ(read_file(config()), text) << c.what;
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
