// Environment variables as the process module hands them to a child, and the program's own environment read
// once for callers that pass parts of it on.
#pragma once

#include <string>
#include <vector>

namespace zolk::process {

struct EnvironmentVariable {
    std::string name;
    std::string value;

    bool operator==(EnvironmentVariable const&) const = default;
};

// The program's own environment as the C library holds it now, in its order, one "NAME=VALUE" text per
// variable. Taken as texts so callers can hand an explicit environment to the code under test.
[[nodiscard]] std::vector<std::string> current_environment();

// SIGPIPE ignored for the whole process, so a write to a pipe whose reader has gone answers EPIPE instead of
// ending the program. Idempotent; the harness calls it before it starts an engine.
void ignore_sigpipe_once();

}  // namespace zolk::process
