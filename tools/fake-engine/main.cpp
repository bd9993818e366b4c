// zolk_fake_engine: a stand-in for the engine in tests. It speaks the app-server protocol on its standard
// streams (one compact JSON message per line) and does what a scenario file says; see README.md.
//
// The scenario is found in this order:
//   1. the argument --fake-engine-scenario=PATH;
//   2. the environment variable ZOLK_FAKE_ENGINE_SCENARIO;
//   3. the file fake-engine-scenario.json in $CODEX_HOME, when it exists (the harness starts the engine with the
//      real engine's fixed arguments and environment, but it does set CODEX_HOME);
//   4. none: the built-in answers alone.
// Every other argument (the real engine's "-c key=value … app-server --listen stdio:// --strict-config") is
// ignored. A scenario that cannot be read or is malformed ends the engine with exit code 2 and a note on
// standard error.

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>

#include "engine.hpp"
#include "engine_io.hpp"
#include "scenario.hpp"

namespace {

using namespace zolk::fake_engine;

constexpr std::string_view kScenarioArgument = "--fake-engine-scenario=";
constexpr char const* kScenarioVariable = "ZOLK_FAKE_ENGINE_SCENARIO";
constexpr char const* kScenarioFileName = "fake-engine-scenario.json";
constexpr int kBadScenarioExitCode = 2;

std::optional<std::string> environment(char const* name)
{
    char const* value = std::getenv(name);
    if (!value)
        return std::nullopt;
    return std::string(value);
}

std::optional<std::filesystem::path> scenario_path(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        std::string_view const argument(argv[i]);
        if (argument.starts_with(kScenarioArgument))
            return std::filesystem::path(argument.substr(kScenarioArgument.size()));
    }
    if (auto named = environment(kScenarioVariable); named && !named->empty())
        return std::filesystem::path(*named);
    if (auto home = environment("CODEX_HOME"); home && !home->empty()) {
        std::filesystem::path candidate = std::filesystem::path(*home) / kScenarioFileName;
        std::error_code ec;
        if (std::filesystem::exists(candidate, ec))
            return candidate;
    }
    return std::nullopt;
}

[[noreturn]] void fail(Output& output, std::string const& why)
{
    output.to_stderr("fake engine: " + why + "\n");
    ::_exit(kBadScenarioExitCode);
}

}  // namespace

int main(int argc, char** argv)
{
    // A harness that stops reading must not kill the engine with a signal: the write fails and the engine exits.
    std::signal(SIGPIPE, SIG_IGN);
    Output output;

    Scenario scenario;
    if (auto path = scenario_path(argc, argv)) {
        auto loaded = load_scenario(*path);
        if (!loaded)
            fail(output, loaded.error());
        scenario = std::move(*loaded);
    }
    if (scenario.report && !write_launch_report(*scenario.report, argc, argv))
        fail(output, "cannot write the launch report " + scenario.report->string());
    FrameRecorder recorder;
    if (scenario.record) {
        auto opened = FrameRecorder::open(*scenario.record);
        if (!opened)
            fail(output, opened.error());
        recorder = std::move(*opened);
    }

    Engine engine(std::move(scenario), output, environment("CODEX_HOME"));
    engine.start();
    LineReader reader;
    while (auto line = reader.next()) {
        // Recorded before it is handled, so a test that has the answer also finds the request in the record.
        if (!recorder.record(*line))
            fail(output, "cannot write the record file");
        engine.receive(*line);
    }
    engine.end_of_input();
    // Ended without unwinding: a background step may still be writing through the engine and its output, and
    // every write so far went straight to its descriptor.
    ::_exit(0);
}
