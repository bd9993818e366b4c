// The fixed execution policy of every engine thread the program starts or resumes, as the `config` parameter of
// "thread/start" and "thread/resume": the engine's own apps, plugins and native agent features stay off, live web
// search stays on, and code mode may call directly only the program's two tool namespaces ("zolk_integrations",
// its integrations tools, and "cua_repl", its browser tools). The engine process gets the same settings at start;
// each thread repeats them.
#pragma once

#include "foundation/json.hpp"

namespace zolk::execution_policy {

// The thread's configuration (flat dotted keys, as assembled so far) with the fixed keys laid over it: `web_search`
// "live"; `features.apps`, `features.plugins`, `agents.enabled`, `features.multi_agent` and
// `features.multi_agent_v2` false; `features.code_mode.direct_only_tool_namespaces` the two namespaces; and
// without `features.collab`, `features.multi_agent_mode` and `agents.max_concurrent_threads_per_session`. Other
// keys stay, nested objects untouched. Null, or a value that is not an object, reads as an empty configuration.
[[nodiscard]] Json execution_policy_overrides(Json const& config);

}  // namespace zolk::execution_policy
