// The fixed execution policy every engine runs under (never ask for approval, full access), and its checks
// against what the engine reports back.
#pragma once

#include <filesystem>

#include "foundation/json.hpp"
#include "foundation/result.hpp"

namespace zolk::harness {

// The policy record as the readiness read shows it; `verified` says whether the live engine confirmed it.
[[nodiscard]] Json expected_execution_policy(bool verified);

// The engine's answer to "config/read": its effective `config` must have apps and plugins off, approval "never",
// full-access sandbox and its own agents off. A missing member counts as a mismatch.
[[nodiscard]] bool config_matches_execution_policy(Json const& config_read_answer);

// The engine's answer to a thread start or resume: approval "never", a "dangerFullAccess" sandbox and a working
// folder that resolves to `expected_folder` (compared component by component; the caller passes it canonical).
// Errors: execution_policy_mismatch.
[[nodiscard]] Result<void> verify_thread_policy(Json const& answer, std::filesystem::path const& expected_folder);

}  // namespace zolk::harness
