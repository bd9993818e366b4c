// The scenario that drives the fake engine: what it does at start, how it answers each message it receives,
// and what it does when its input ends. The format is described in README.md beside this file.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace zolk::fake_engine {

using Json = nlohmann::json;

enum class StepKind {
    Reply,        // {"id": <request id>, "result": value}
    Error,        // {"error": value, "id": <request id>}
    Answer,       // the given members plus the request's id
    Notify,       // {"method": m, "params": p}
    Request,      // {"id": id, "method": m, "params": p}: a server request
    Send,         // any JSON value as one compact line
    Raw,          // bytes written to standard output as they are
    HugeLine,     // one answer line of exactly `count` bytes before its line feed
    Stderr,       // bytes written to standard error as they are
    StderrFlood,  // `count` bytes of text lines on standard error
    SleepMs,
    Exit,
    CloseStdout,
    WaitForever,  // reads nothing more and never exits by itself
    Background,   // `steps` run on a thread of their own while the engine goes on reading and answering
};

struct Step {
    StepKind kind {};
    Json value;                     // Reply, Error, Answer, Send; params of Notify and Request
    std::optional<Json> id;         // Request; HugeLine (absent: no id member)
    std::string method;             // Notify, Request
    bool has_params = false;        // Notify, Request: whether `params` is written
    std::string bytes;              // Raw, Stderr (already decoded from hex)
    std::uint64_t count = 0;        // HugeLine, StderrFlood, SleepMs
    int exit_code = 0;              // Exit
    std::vector<Step> steps;        // Background
};

// Which messages a rule takes and what it does with them. A rule matches either requests and notifications by
// method (and optionally by a partial `params` pattern), or answers to the engine's own requests by their id.
struct Rule {
    std::optional<std::string> method;
    std::optional<Json> params;     // partial pattern, see json_matches
    std::optional<Json> answer_to;  // the id of an answer, compared strictly
    std::uint64_t nth = 0;          // 0: every match; n: only the n-th message that matches the pattern
    std::vector<Step> then;
};

struct Scenario {
    std::optional<std::filesystem::path> record;  // every received line is appended here
    std::optional<std::filesystem::path> report;  // argv, environment and folder appended here at start
    bool defaults = true;                         // built-in answers for the handshake and thread requests
    std::vector<Step> on_start;
    std::vector<Rule> rules;
    std::vector<Step> on_eof;  // run when standard input ends; the engine then exits with 0
};

// Reads a scenario; relative `record` and `report` paths are taken from `base_dir`. The error says what is
// wrong and where, for the fake engine to print before it exits.
[[nodiscard]] std::expected<Scenario, std::string> parse_scenario(Json const& text, std::filesystem::path const& base_dir);
[[nodiscard]] std::expected<Scenario, std::string> load_scenario(std::filesystem::path const& file);

// True when `value` has everything `pattern` has: an object pattern needs each of its members present in
// `value` and matching; any other pattern must equal `value` exactly (7 does not match 7.0, null only null).
[[nodiscard]] bool json_matches(Json const& pattern, Json const& value);

// Compact JSON with members in ascending order; invalid UTF-8 in strings becomes U+FFFD.
[[nodiscard]] std::string compact(Json const& value);

// The fixed start and end of a huge line, {"id":<id>,"result":" and "}, between which the filler goes.
[[nodiscard]] std::pair<std::string, std::string> huge_line_ends(std::optional<Json> const& id);

}  // namespace zolk::fake_engine
