// The fake engine's behaviour: it runs the scenario's start steps, then takes each received line, finds the
// rule for it and runs that rule's steps, and at the end of its input runs the end steps. Everything happens on
// the program's one thread, one message at a time: a step that sleeps holds back the messages after it, as a
// slow engine does. Only a `background` step's own steps run beside it, on a thread of their own.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "default_answers.hpp"
#include "engine_io.hpp"
#include "scenario.hpp"

namespace zolk::fake_engine {

class Engine {
public:
    Engine(Scenario scenario, Output& output, std::optional<std::string> codex_home);

    void start();
    // One received line, without its line feed. Lines that are not JSON objects are ignored.
    void receive(std::string_view line);
    void end_of_input();

private:
    void handle(Json const& message);
    // The first rule for this message, counting the message for every rule whose pattern it matches.
    [[nodiscard]] Rule const* find_rule(Json const& message);
    void run(std::vector<Step> const& steps, Json const* message);
    void run_step(Step const& step, Json const* message);
    void answer(Json const& request, Json members);

    Scenario m_scenario;
    Output& m_output;
    std::vector<std::uint64_t> m_match_counts;  // per rule: messages that matched its pattern so far
    DefaultContext m_defaults;
    pid_t m_parent;  // the process that started the engine; `wait_forever` ends when it is gone
};

}  // namespace zolk::fake_engine
