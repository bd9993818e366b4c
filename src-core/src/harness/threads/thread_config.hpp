// The terms under which the program lets an engine thread run, stated in full by every thread start and thread
// resume: the fixed execution policy at the top level of the request, the engine configuration entries of the
// thread (`config`, an object of flat dotted keys), and the developer instructions with the two fixed texts that
// are appended when the chat's tool servers are present. The texts are resource files compiled into the program.
#pragma once

#include <string_view>

#include "foundation/json.hpp"

namespace zolk::harness {

inline constexpr std::string_view kThreadSandbox = "danger-full-access";
inline constexpr std::string_view kThreadApprovalPolicy = "never";

// Appended when the chat tools are bound: how the principal chat coordinates its encargos (one paragraph).
[[nodiscard]] std::string_view coordination_instructions();
// Appended when the browser tools are attached: how the agent uses the cua_repl tools (one paragraph).
[[nodiscard]] std::string_view browser_tools_instructions();

// The parameters every thread request starts from: `sandbox`, `approvalPolicy` and `developerInstructions`
// (the caller's text). The caller adds `cwd` and the rest.
[[nodiscard]] Json thread_request_terms(std::string_view instructions);

// Puts every member of `entries` into the parameters' `config` (made an object when it is not one), replacing an
// entry of the same key. A value of `entries` that is not an object adds nothing.
void put_config_entries(Json& params, Json const& entries);

// `developerInstructions` becomes its current text, two line feeds and `text`; when its current value is not a
// text, `caller_text` takes its place.
void append_developer_instructions(Json& params, std::string_view caller_text, std::string_view text);

}  // namespace zolk::harness
