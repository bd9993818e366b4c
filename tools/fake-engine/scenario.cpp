#include "scenario.hpp"

#include <array>
#include <fstream>
#include <sstream>
#include <string_view>

namespace zolk::fake_engine {
namespace {

using Failure = std::unexpected<std::string>;

struct ActionName {
    std::string_view key;
    StepKind kind;
};

constexpr std::array kActions {
    ActionName {"reply", StepKind::Reply},
    ActionName {"error", StepKind::Error},
    ActionName {"answer", StepKind::Answer},
    ActionName {"notify", StepKind::Notify},
    ActionName {"request", StepKind::Request},
    ActionName {"send", StepKind::Send},
    ActionName {"raw", StepKind::Raw},
    ActionName {"raw_hex", StepKind::Raw},
    ActionName {"huge_line", StepKind::HugeLine},
    ActionName {"stderr", StepKind::Stderr},
    ActionName {"stderr_hex", StepKind::Stderr},
    ActionName {"stderr_flood", StepKind::StderrFlood},
    ActionName {"sleep_ms", StepKind::SleepMs},
    ActionName {"exit", StepKind::Exit},
    ActionName {"close_stdout", StepKind::CloseStdout},
    ActionName {"wait_forever", StepKind::WaitForever},
    ActionName {"background", StepKind::Background},
};

bool only_keys(Json const& object, std::vector<std::string_view> const& allowed, std::string& unknown)
{
    for (auto const& [key, value] : object.items()) {
        bool known = false;
        for (auto name : allowed)
            known = known || key == name;
        if (!known) {
            unknown = key;
            return false;
        }
    }
    return true;
}

std::expected<std::string, std::string> decode_hex(Json const& value, std::string_view where)
{
    if (!value.is_string())
        return Failure(std::string(where) + ": expected a hexadecimal text");
    auto const& text = value.get_ref<std::string const&>();
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    if (text.size() % 2 != 0)
        return Failure(std::string(where) + ": odd number of hexadecimal digits");
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int const high = digit(text[i]);
        int const low = digit(text[i + 1]);
        if (high < 0 || low < 0)
            return Failure(std::string(where) + ": not a hexadecimal digit");
        bytes.push_back(static_cast<char>(high * 16 + low));
    }
    return bytes;
}

std::expected<std::uint64_t, std::string> unsigned_value(Json const& value, std::string_view where)
{
    if (!value.is_number_unsigned())
        return Failure(std::string(where) + ": expected a non-negative integer");
    return value.get<std::uint64_t>();
}

std::expected<std::vector<Step>, std::string> parse_steps(Json const& list, std::string const& where);

std::expected<Step, std::string> parse_step(Json const& spec, std::string const& where)
{
    if (!spec.is_object())
        return Failure(where + ": a step is an object");
    ActionName const* action = nullptr;
    for (auto const& candidate : kActions) {
        if (!spec.contains(candidate.key))
            continue;
        if (action)
            return Failure(where + ": more than one action (" + std::string(action->key) + ", " +
                           std::string(candidate.key) + ")");
        action = &candidate;
    }
    if (!action)
        return Failure(where + ": no known action in " + compact(spec));

    std::string const key(action->key);
    std::string const at = where + "." + key;
    Json const& value = spec.at(key);
    Step step {.kind = action->kind};
    std::string unknown;
    // Options that go with an action; anything else in the step is a typo worth reporting.
    auto allow = [&](std::vector<std::string_view> names) {
        names.push_back(action->key);
        return only_keys(spec, names, unknown);
    };

    switch (action->kind) {
    case StepKind::Reply:
    case StepKind::Error:
    case StepKind::Send:
        if (!allow({}))
            return Failure(at + ": unexpected member " + unknown);
        step.value = value;
        break;
    case StepKind::Answer:
        if (!allow({}))
            return Failure(at + ": unexpected member " + unknown);
        if (!value.is_object())
            return Failure(at + ": expected the answer's members as an object");
        step.value = value;
        break;
    case StepKind::Notify:
    case StepKind::Request:
        if (!allow(action->kind == StepKind::Request ? std::vector<std::string_view> {"id", "params"}
                                                     : std::vector<std::string_view> {"params"}))
            return Failure(at + ": unexpected member " + unknown);
        if (!value.is_string())
            return Failure(at + ": expected the method as text");
        step.method = value.get<std::string>();
        step.has_params = spec.contains("params");
        if (step.has_params)
            step.value = spec.at("params");
        if (action->kind == StepKind::Request) {
            if (!spec.contains("id"))
                return Failure(at + ": a server request needs an id");
            step.id = spec.at("id");
        }
        break;
    case StepKind::Raw:
    case StepKind::Stderr:
        if (!allow({}))
            return Failure(at + ": unexpected member " + unknown);
        if (key.ends_with("_hex")) {
            auto bytes = decode_hex(value, at);
            if (!bytes)
                return Failure(bytes.error());
            step.bytes = std::move(*bytes);
        } else {
            if (!value.is_string())
                return Failure(at + ": expected text");
            step.bytes = value.get<std::string>();
        }
        break;
    case StepKind::HugeLine: {
        if (!allow({"id"}))
            return Failure(at + ": unexpected member " + unknown);
        auto count = unsigned_value(value, at);
        if (!count)
            return Failure(count.error());
        step.count = *count;
        if (spec.contains("id"))
            step.id = spec.at("id");
        auto const [prefix, suffix] = huge_line_ends(step.id);
        std::size_t const fixed = prefix.size() + suffix.size();
        if (step.count < fixed)
            return Failure(at + ": a huge line needs at least " + std::to_string(fixed) + " bytes");
        break;
    }
    case StepKind::StderrFlood:
    case StepKind::SleepMs: {
        if (!allow({}))
            return Failure(at + ": unexpected member " + unknown);
        auto count = unsigned_value(value, at);
        if (!count)
            return Failure(count.error());
        step.count = *count;
        break;
    }
    case StepKind::Exit:
        if (!allow({}))
            return Failure(at + ": unexpected member " + unknown);
        if (!value.is_number_integer() || value.get<std::int64_t>() < 0 || value.get<std::int64_t>() > 255)
            return Failure(at + ": expected an exit code from 0 to 255");
        step.exit_code = value.get<int>();
        break;
    case StepKind::CloseStdout:
    case StepKind::WaitForever:
        if (!allow({}))
            return Failure(at + ": unexpected member " + unknown);
        if (value != Json(true))
            return Failure(at + ": expected true");
        break;
    case StepKind::Background: {
        if (!allow({}))
            return Failure(at + ": unexpected member " + unknown);
        auto steps = parse_steps(value, at);
        if (!steps)
            return Failure(steps.error());
        step.steps = std::move(*steps);
        break;
    }
    }
    return step;
}

std::expected<std::vector<Step>, std::string> parse_steps(Json const& list, std::string const& where)
{
    if (!list.is_array())
        return Failure(where + ": expected a list of steps");
    std::vector<Step> steps;
    for (std::size_t i = 0; i < list.size(); ++i) {
        auto step = parse_step(list[i], where + "[" + std::to_string(i) + "]");
        if (!step)
            return Failure(step.error());
        steps.push_back(std::move(*step));
    }
    return steps;
}

std::expected<Rule, std::string> parse_rule(Json const& spec, std::string const& where)
{
    if (!spec.is_object())
        return Failure(where + ": a rule is an object");
    std::string unknown;
    if (!only_keys(spec, {"method", "params", "answer_to", "nth", "then"}, unknown))
        return Failure(where + ": unexpected member " + unknown);
    Rule rule;
    if (spec.contains("method")) {
        if (!spec.at("method").is_string())
            return Failure(where + ".method: expected text");
        rule.method = spec.at("method").get<std::string>();
    }
    if (spec.contains("params"))
        rule.params = spec.at("params");
    if (spec.contains("answer_to"))
        rule.answer_to = spec.at("answer_to");
    if (rule.method.has_value() == rule.answer_to.has_value())
        return Failure(where + ": a rule names either a method or answer_to");
    if (rule.answer_to && rule.params)
        return Failure(where + ": params only goes with a method");
    if (spec.contains("nth")) {
        auto nth = unsigned_value(spec.at("nth"), where + ".nth");
        if (!nth || *nth == 0)
            return Failure(where + ".nth: expected a count from 1");
        rule.nth = *nth;
    }
    if (!spec.contains("then"))
        return Failure(where + ": missing then (an empty list never answers)");
    auto steps = parse_steps(spec.at("then"), where + ".then");
    if (!steps)
        return Failure(steps.error());
    rule.then = std::move(*steps);
    return rule;
}

std::expected<std::filesystem::path, std::string> path_member(Json const& value, std::filesystem::path const& base,
                                                              std::string_view where)
{
    if (!value.is_string() || value.get_ref<std::string const&>().empty())
        return Failure(std::string(where) + ": expected a path");
    std::filesystem::path path(value.get<std::string>());
    return path.is_absolute() ? path : base / path;
}

}  // namespace

std::string compact(Json const& value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::pair<std::string, std::string> huge_line_ends(std::optional<Json> const& id)
{
    std::string prefix = id ? "{\"id\":" + compact(*id) + ",\"result\":\"" : "{\"result\":\"";
    return {std::move(prefix), "\"}"};
}

bool json_matches(Json const& pattern, Json const& value)
{
    if (pattern.is_object()) {
        if (!value.is_object())
            return false;
        for (auto const& [key, expected] : pattern.items()) {
            auto found = value.find(key);
            if (found == value.end() || !json_matches(expected, *found))
                return false;
        }
        return true;
    }
    if (pattern.is_array()) {
        if (!value.is_array() || value.size() != pattern.size())
            return false;
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            if (!json_matches(pattern[i], value[i]))
                return false;
        }
        return true;
    }
    // nlohmann's == takes 7 and 7.0 for equal; a harness that writes one for the other writes another message.
    if (pattern.is_number_float() != value.is_number_float())
        return false;
    if (pattern.is_number_integer() && value.is_number_integer()) {
        auto negative = [](Json const& v) { return !v.is_number_unsigned() && v.get<std::int64_t>() < 0; };
        if (negative(pattern) || negative(value))
            return negative(pattern) && negative(value) && pattern.get<std::int64_t>() == value.get<std::int64_t>();
        return pattern.get<std::uint64_t>() == value.get<std::uint64_t>();
    }
    return pattern == value;
}

std::expected<Scenario, std::string> parse_scenario(Json const& text, std::filesystem::path const& base_dir)
{
    if (!text.is_object())
        return Failure("the scenario is a JSON object");
    std::string unknown;
    if (!only_keys(text, {"record", "report", "defaults", "on_start", "rules", "on_eof"}, unknown))
        return Failure("unexpected member " + unknown);

    Scenario scenario;
    for (auto [key, slot] : {std::pair {"record", &scenario.record}, std::pair {"report", &scenario.report}}) {
        if (!text.contains(key))
            continue;
        auto path = path_member(text.at(key), base_dir, key);
        if (!path)
            return Failure(path.error());
        *slot = std::move(*path);
    }
    if (text.contains("defaults")) {
        if (!text.at("defaults").is_boolean())
            return Failure("defaults: expected true or false");
        scenario.defaults = text.at("defaults").get<bool>();
    }
    for (auto [key, slot] : {std::pair {"on_start", &scenario.on_start}, std::pair {"on_eof", &scenario.on_eof}}) {
        if (!text.contains(key))
            continue;
        auto steps = parse_steps(text.at(key), key);
        if (!steps)
            return Failure(steps.error());
        *slot = std::move(*steps);
    }
    if (text.contains("rules")) {
        Json const& rules = text.at("rules");
        if (!rules.is_array())
            return Failure("rules: expected a list");
        for (std::size_t i = 0; i < rules.size(); ++i) {
            auto rule = parse_rule(rules[i], "rules[" + std::to_string(i) + "]");
            if (!rule)
                return Failure(rule.error());
            scenario.rules.push_back(std::move(*rule));
        }
    }
    return scenario;
}

std::expected<Scenario, std::string> load_scenario(std::filesystem::path const& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return Failure("cannot read the scenario " + file.string());
    std::stringstream text;
    text << in.rdbuf();
    Json parsed = Json::parse(text.str(), nullptr, false);
    if (parsed.is_discarded())
        return Failure("the scenario " + file.string() + " is not JSON");
    auto scenario = parse_scenario(parsed, file.parent_path());
    if (!scenario)
        return Failure(file.string() + ": " + scenario.error());
    return scenario;
}

}  // namespace zolk::fake_engine
