#include "engine.hpp"

#include <cerrno>
#include <ctime>
#include <thread>
#include <unistd.h>

namespace zolk::fake_engine {
namespace {

constexpr std::uint64_t kParentCheckMs = 200;

bool has_string_method(Json const& message)
{
    auto found = message.find("method");
    return found != message.end() && found->is_string();
}

bool pattern_matches(Rule const& rule, Json const& message)
{
    if (rule.answer_to) {
        auto id = message.find("id");
        return !has_string_method(message) && id != message.end() && json_matches(*rule.answer_to, *id);
    }
    if (!has_string_method(message) || message.at("method").get_ref<std::string const&>() != *rule.method)
        return false;
    if (!rule.params)
        return true;
    auto params = message.find("params");
    return params != message.end() && json_matches(*rule.params, *params);
}

void sleep_ms(std::uint64_t ms)
{
    timespec remaining {.tv_sec = static_cast<time_t>(ms / 1000), .tv_nsec = static_cast<long>(ms % 1000) * 1000000};
    while (::nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

}  // namespace

Engine::Engine(Scenario scenario, Output& output, std::optional<std::string> codex_home)
    : m_scenario(std::move(scenario))
    , m_output(output)
    , m_match_counts(m_scenario.rules.size(), 0)
    , m_defaults {.codex_home = std::move(codex_home)}
    , m_parent(::getppid())
{
}

void Engine::start()
{
    run(m_scenario.on_start, nullptr);
}

void Engine::receive(std::string_view line)
{
    Json message = Json::parse(line, nullptr, false);
    if (message.is_discarded() || !message.is_object())
        return;
    handle(message);
}

void Engine::end_of_input()
{
    run(m_scenario.on_eof, nullptr);
}

void Engine::handle(Json const& message)
{
    if (auto const* rule = find_rule(message)) {
        run(rule->then, &message);
        return;
    }
    // Without a rule only requests get an answer; notifications and answers pass unremarked.
    if (!has_string_method(message) || !message.contains("id"))
        return;
    auto const& method = message.at("method").get_ref<std::string const&>();
    if (m_scenario.defaults) {
        if (auto result = default_result(method, message.value("params", Json()), m_defaults)) {
            answer(message, {{"result", std::move(*result)}});
            return;
        }
    }
    answer(message, {{"error", {{"code", -32601}, {"message", "Method not found: " + method}}}});
}

Rule const* Engine::find_rule(Json const& message)
{
    Rule const* chosen = nullptr;
    for (std::size_t i = 0; i < m_scenario.rules.size(); ++i) {
        Rule const& rule = m_scenario.rules[i];
        if (!pattern_matches(rule, message))
            continue;
        std::uint64_t const count = ++m_match_counts[i];
        if (!chosen && (rule.nth == 0 || rule.nth == count))
            chosen = &rule;
    }
    return chosen;
}

void Engine::run(std::vector<Step> const& steps, Json const* message)
{
    for (auto const& step : steps)
        run_step(step, message);
}

void Engine::answer(Json const& request, Json members)
{
    members["id"] = request.at("id");
    m_output.line(members);
}

void Engine::run_step(Step const& step, Json const* message)
{
    switch (step.kind) {
    case StepKind::Reply:
    case StepKind::Error:
    case StepKind::Answer: {
        if (!message || !message->contains("id")) {
            m_output.to_stderr("fake engine: an answer step ran without a request to answer; skipped\n");
            return;
        }
        Json members = step.kind == StepKind::Answer ? step.value
                       : step.kind == StepKind::Reply ? Json {{"result", step.value}}
                                                      : Json {{"error", step.value}};
        answer(*message, std::move(members));
        return;
    }
    case StepKind::Notify:
    case StepKind::Request: {
        Json frame = {{"method", step.method}};
        if (step.has_params)
            frame["params"] = step.value;
        if (step.id)
            frame["id"] = *step.id;
        m_output.line(frame);
        return;
    }
    case StepKind::Send:
        m_output.line(step.value);
        return;
    case StepKind::Raw:
        m_output.raw(step.bytes);
        return;
    case StepKind::HugeLine:
        m_output.huge_line(step.count, step.id);
        return;
    case StepKind::Stderr:
        m_output.to_stderr(step.bytes);
        return;
    case StepKind::StderrFlood:
        m_output.stderr_flood(step.count);
        return;
    case StepKind::SleepMs:
        sleep_ms(step.count);
        return;
    case StepKind::Exit:
        ::_exit(step.exit_code);
    case StepKind::CloseStdout:
        m_output.close_stdout();
        return;
    case StepKind::WaitForever: {
        // Forever as long as the parent lives: a test that crashed must not leave an engine behind. (Every other
        // wait ends by itself or when the parent's pipes close.)
        while (::getppid() == m_parent)
            sleep_ms(kParentCheckMs);
        ::_exit(0);
    }
    case StepKind::Background: {
        // The thread works on its own copies and is never joined: the engine ends by _exit or at the end of its
        // input, and an unfinished background run ends with it, as an engine's would.
        std::optional<Json> request = message ? std::optional<Json>(*message) : std::nullopt;
        std::thread([this, steps = step.steps, request = std::move(request)] {
            run(steps, request ? &*request : nullptr);
        }).detach();
        return;
    }
    }
}

}  // namespace zolk::fake_engine
