// The engine readiness read: may the engine run turns now, and if not, why. It makes sure the engine runs and
// finished its handshake, asks it for its account, records whether a usable sign-in exists, and assembles the
// `EngineReadiness` object: the connection state, whether execution is ready and verified, the fixed execution
// policy, evidence that the model really answered under the confirmed engine build, what blocks execution, the
// live pending approvals and sign-in, the web-search mode and the engine runtime version.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "foundation/json.hpp"
#include "foundation/result.hpp"

namespace zolk::harness {

class Harness;

// The account kinds the engine can run turns with: exactly "rezivod", "claude" or "antigravity" (case matters).
// An API-key account, or anything that is not such a text, is not one.
[[nodiscard]] bool is_turn_capable_auth_mode(Json const& value);

// Connects the engine when needed, sends one "account/read" and assembles the readiness object. No lock is held
// while waiting on the engine.
// Errors: those of `connect_engine` and of `engine_request`, unchanged.
[[nodiscard]] boost::asio::awaitable<Result<Json>> read_engine_readiness(std::shared_ptr<Harness> harness);

// The assembly once the engine's answer to "account/read" is in: stores whether the answer's account is usable
// as the state's sign-in flag, then builds the object from the harness state. Takes the state lock and, inside
// it one at a time, the locks of the sign-in records, the program, the event log and the web-search mode.
[[nodiscard]] Json assemble_engine_readiness(Harness& harness, Json const& account_answer);

// "codex " followed by the "version" text of a runtime manifest: "unknown" when the manifest has no such text,
// nothing when the manifest is not JSON.
[[nodiscard]] std::string engine_runtime_label(std::string_view runtime_manifest);

}  // namespace zolk::harness
