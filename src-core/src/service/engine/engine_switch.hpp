// Switching the engine the program runs: the plain switch, which stores the choice, stops the running engine and
// rebinds every chat to its thread with the new engine, and the checked switch, which then waits for the new
// engine to answer signed in and ready and goes back to the engine of before when it does not.
#pragma once

#include <chrono>
#include <functional>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "engines/engine_identity.hpp"
#include "service/forward.hpp"

namespace zolk::service {

// The program an engine kind starts, given the verified Codex runtime.
using EngineProgramResolver =
    std::function<Result<engines::EngineProgram>(std::string_view engine, engines::CodexRuntime const& codex)>;

// The waits and the program resolution of a switch, in one place so tests can shorten the wait and start the
// fake engine for every engine kind.
struct EngineSwitchSettings {
    std::chrono::milliseconds ready_wait{90'000};  // the longest wait for the new engine's account status
    EngineProgramResolver program_for = engines::resolve_engine_program;
};

// "Codex", "Claude Code" or "Antigravity": the name the person sees for an engine.
[[nodiscard]] std::string_view engine_display_name(std::string_view engine);

// Stores `engine` as the choice in engine.json, stops the running engine so that the next connection starts the
// chosen one, rebinds every chat to its thread with that engine and logs "engine.switch". Choosing the engine in
// use stores the choice again and moves nothing. Answers {applied: true, engine, history_unsaved: [], running}.
// Errors: invalid_input (400) "Motor desconocido.", engine_busy (409, naming the working chats) while any chat
// works or the harness has a reason to stay (also for the engine in use), those of the chat list's read, io_error
// (the program or engine.json), storage_busy, storage_error (the rebinding).
[[nodiscard]] boost::asio::awaitable<Result<Json>> switch_engine(Service& service, std::string_view engine,
                                                                 EngineSwitchSettings const& settings);

// `switch_engine`, then, when the engine really changed, a wait of at most `ready_wait` for the new engine's account
// status. Signed in ("connected") with its runtime ready: the readiness cache is emptied and the answer is the
// switch's with `ready` true. Otherwise "engine.switch_back" is logged, the engine of before is chosen again and
// the answer is the error: engine_not_ready (504) when no status came in time, engine_not_ready (409) when the
// status read failed or the runtime is not ready, engine_not_signed_in (409) when the account is not connected;
// engine_switch_back_failed (500) when going back fails too. The errors of the first switch pass unchanged.
[[nodiscard]] boost::asio::awaitable<Result<Json>> switch_engine_checked(Service& service, std::string_view engine,
                                                                         EngineSwitchSettings const& settings);

}  // namespace zolk::service
