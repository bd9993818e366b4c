// Scenarios for the fake engine (tools/fake-engine), written from C++ tests, and the files it leaves behind:
// the lines it received and one launch report (argv, environment, folder) per start. The step helpers build the
// JSON steps of the scenario format that tools/fake-engine/README.md describes.
//
//   FakeEngineScenario scenario(codex_home);
//   scenario.on("model/list", {fake_step::reply({{"data", Json::array()}})})
//       .rule({.method = "account/read", .nth = 2, .then = {fake_step::exit(3)}});
//   scenario.write();  // codex_home/fake-engine-scenario.json, where the engine finds it through CODEX_HOME
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/json.hpp"

namespace zolk::testing {

// The fake engine built beside the tests; ZOLK_FAKE_ENGINE in the environment overrides it.
[[nodiscard]] std::filesystem::path fake_engine_path();

// The file that the fake engine reads from the folder named by CODEX_HOME.
inline constexpr std::string_view kFakeEngineScenarioFile = "fake-engine-scenario.json";

namespace fake_step {

// Answers to the request that triggered the rule; the answer's id is the request's.
[[nodiscard]] Json reply(Json result);
[[nodiscard]] Json error(std::int64_t code, std::string message);
[[nodiscard]] Json error_value(Json error);  // any `error` member, null included
[[nodiscard]] Json answer(Json members);     // e.g. {} for an answer with neither result nor error
// Messages of the engine's own. Mind that a braced `{}` argument is JSON null, not an empty object.
[[nodiscard]] Json notify(std::string method, Json params = Json::object());
[[nodiscard]] Json request(Json id, std::string method, Json params = Json::object());  // a number or a text id
[[nodiscard]] Json send(Json message);
// Bytes as they are: odd frames, half frames, invalid UTF-8.
[[nodiscard]] Json raw(std::string_view bytes);
// {"id":<id>,"result":"xxx…"} of exactly `bytes` bytes before its line feed; without id, {"result":"xxx…"}.
[[nodiscard]] Json huge_line(std::uint64_t bytes, std::optional<Json> id = std::nullopt);
[[nodiscard]] Json to_stderr(std::string_view bytes);
[[nodiscard]] Json stderr_flood(std::uint64_t bytes);
[[nodiscard]] Json sleep_ms(std::uint64_t ms);
[[nodiscard]] Json exit(int code);
[[nodiscard]] Json close_stdout();
[[nodiscard]] Json wait_forever();
// Steps that run beside the engine while it goes on reading and answering.
[[nodiscard]] Json background(std::vector<Json> steps);

}  // namespace fake_step

// A rule: a method (optionally with a partial `params` pattern) or the id of an answer to one of the engine's
// requests; `nth` 0 takes every match, n only the n-th; an empty `then` leaves a request unanswered.
struct FakeEngineRule {
    std::optional<std::string> method;
    std::optional<Json> params;
    std::optional<Json> answer_to;
    std::uint64_t nth = 0;
    std::vector<Json> then;
};

class FakeEngineScenario {
public:
    // `folder` receives the scenario, the record of received lines and the launch reports; pass the engine's
    // CODEX_HOME to have the engine find the scenario there.
    explicit FakeEngineScenario(std::filesystem::path folder);

    FakeEngineScenario& on_start(std::vector<Json> steps);
    FakeEngineScenario& on(std::string method, std::vector<Json> then);
    FakeEngineScenario& rule(FakeEngineRule rule);
    FakeEngineScenario& on_eof(std::vector<Json> steps);
    // Requests without a rule then all get the "method not found" error, the handshake included.
    FakeEngineScenario& without_defaults();

    [[nodiscard]] Json to_json() const;
    // Writes folder/fake-engine-scenario.json and gives its path.
    std::filesystem::path write() const;

    [[nodiscard]] std::filesystem::path const& folder() const { return m_folder; }
    [[nodiscard]] std::filesystem::path record_path() const;
    [[nodiscard]] std::filesystem::path report_path() const;

    // The lines the engine received so far, as they came.
    [[nodiscard]] std::vector<std::string> recorded_lines() const;
    // The same, parsed; a line that is not JSON fails the test.
    [[nodiscard]] std::vector<Json> recorded_messages() const;
    // The `params` of every message of `method` the engine received, in order (null where a message had none).
    [[nodiscard]] std::vector<Json> sent_params(std::string_view method) const;
    // One report per start of the engine: {"argv": [...], "cwd": "...", "env": {...}, "pid": n}.
    [[nodiscard]] std::vector<Json> launch_reports() const;

private:
    std::filesystem::path m_folder;
    std::vector<Json> m_on_start;
    std::vector<Json> m_rules;
    std::vector<Json> m_on_eof;
    bool m_defaults = true;
};

}  // namespace zolk::testing
