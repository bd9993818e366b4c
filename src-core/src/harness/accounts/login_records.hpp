// The harness's in-memory records of an engine sign-in in progress. None of them is journaled: after a restart
// there is no sign-in in progress. Each lives in its own harness member under its own lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine_state/engine_state.hpp"
#include "foundation/json.hpp"

namespace zolk::harness {

// The stored answer of the sign-in in progress.
struct LoginCeremony {
    std::string login_id;
    Json answer;                          // the engine's whole answer to the start request, as received
    engine_state::ConnectionId generation;  // the connection that answered
};

// Set while a start request is outstanding on a connection, and left set when its outcome is unknown.
struct LoginStartMarker {
    bool unconfirmed = false;
    engine_state::ConnectionId generation;
};

// A completion that arrived while its start request was still outstanding, kept for the sign-in flow to settle.
struct EarlyLoginCompletion {
    std::string login_id;
    engine_state::ConnectionId generation;
    bool success = false;
};

inline constexpr std::size_t kMaxEarlyLoginCompletions = 16;

// Whether the verification page was handed to the person's browser.
enum class BrowserOpening : std::uint8_t {
    requested,    // the opener was started
    unavailable,  // the opener could not be started
};

// "requested" or "unavailable", the texts the readiness view reports.
[[nodiscard]] constexpr std::string_view browser_opening_text(BrowserOpening opening)
{
    return opening == BrowserOpening::requested ? "requested" : "unavailable";
}

// The outcome of the last opening of the verification page, for the login it was opened for.
struct LoginBrowserState {
    std::string login_id;
    engine_state::ConnectionId generation;
    BrowserOpening state = BrowserOpening::requested;
};

}  // namespace zolk::harness
