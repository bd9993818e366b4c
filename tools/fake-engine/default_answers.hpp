// What the fake engine answers, without a rule, to the requests that every harness test needs: the handshake
// ("initialize", "config/read") and the thread requests ("thread/start", "thread/resume"). The answers are those
// of an engine that accepted the fixed execution policy, so a scenario states only what it does differently.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "scenario.hpp"

namespace zolk::fake_engine {

struct DefaultContext {
    std::optional<std::string> codex_home;  // $CODEX_HOME as the engine was started with it
    std::uint64_t threads_started = 0;      // numbers the ids of started threads: "fake-thread-1", …
};

// The result for a request of `method` with `params`, or nothing when the method has no default answer.
[[nodiscard]] std::optional<Json> default_result(std::string_view method, Json const& params, DefaultContext& context);

}  // namespace zolk::fake_engine
