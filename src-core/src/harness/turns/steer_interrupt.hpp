// Acting on a running turn: steering adds a further message of the person to it, interrupting asks the engine to
// stop it. A steer leaves no operation or journal entry, only its client message id, so a repeated message is not
// sent twice; an interrupt marks the turn's operation before the engine is asked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "engine_state/engine_state.hpp"
#include "foundation/json.hpp"
#include "foundation/result.hpp"

namespace zolk::harness {

// The context item that tells the engine where a message came from: {"kind": "application", "value": label} with
// "Desde Desktop" for "desktop", "Desde Remoto (teléfono)" for "remoto:telefono", "Desde Remoto (navegador)" for
// "remoto:navegador" and "Desde Remoto" for any other origin.
[[nodiscard]] Json origin_context_item(std::string_view origin);

class Harness;

// The longest steer message, in bytes of its UTF-8 text.
inline constexpr std::size_t kMaxSteerTextBytes = 100'000;
// The most client message ids remembered; an insertion past it forgets the oldest.
inline constexpr std::size_t kMaxSteerMessageIds = 2000;
// The settle passes the follow-up of an interrupt makes at most.
inline constexpr std::uint32_t kInterruptSettlePasses = 3;

// Sends the message to the thread's running turn with `turn/steer`. The message text is the input items' text
// members joined by line feeds; a message without text must carry a "localImage" item. `origin` names where the
// message came from ("desktop", "remoto:telefono", …). Answers the engine's answer with `turnId` ensured, or
// {"turnId": running turn, "duplicate": true} without sending when the client message id was already sent.
// Errors: invalid_input (no text and no image, text over kMaxSteerTextBytes, id not a UUID), no_active_turn, and
// those of engine_request (then the id is forgotten, so the same message can be sent again).
[[nodiscard]] boost::asio::awaitable<Result<Json>> steer_turn(std::shared_ptr<Harness> harness, std::string thread_id,
                                                              std::vector<Json> input,
                                                              std::string client_user_message_id,
                                                              std::optional<std::string> origin);

// Marks the turn interrupting, then asks the engine to stop it and answers the engine's answer; answers {} without
// a request when the turn was already being interrupted or has ended.
// Errors: those of mark_turn_interrupting (stale_turn, uncertain, the journal's) and of engine_request (the mark
// stays).
[[nodiscard]] boost::asio::awaitable<Result<Json>> interrupt_turn(std::shared_ptr<Harness> harness,
                                                                  std::string thread_id, std::string turn_id);

// Starts, detached on the harness executor, the follow-up of a turn its caller newly marked interrupting under
// connection `generation`: see settle_interrupted_turn. Reports nothing; nobody waits for it.
void interrupt_and_settle(std::string thread_id, std::string turn_id, std::shared_ptr<Harness> harness,
                          engine_state::ConnectionId generation);

// The follow-up itself: unless the connection changed since the marking, sends `turn/interrupt`, then settles the
// thread against the engine (settle_thread_turns) up to kInterruptSettlePasses times, pausing
// `interrupt_settle_delay` after each pass that still finds the turn open. Ends early when the connection changes
// or the turn has settled. Every failure on the way is ignored.
[[nodiscard]] boost::asio::awaitable<void> settle_interrupted_turn(std::string thread_id, std::string turn_id,
                                                                   std::shared_ptr<Harness> harness,
                                                                   engine_state::ConnectionId generation);

}  // namespace zolk::harness
