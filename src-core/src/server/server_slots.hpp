// The two process-wide values of the local server: the port it was built for (the first build wins) and the slot
// that holds the sender of its stop signal between the setup and the exit.
#pragma once

#include <cstdint>
#include <optional>

#include "async/one_shot.hpp"

namespace zolk::server {

// The message of the stop signal; dropping the sender without sending stops the server just the same.
struct StopServer {};
using StopSender = async::OneShot<StopServer>::Sender;
using StopReceiver = async::OneShot<StopServer>::Receiver;

// Records `port` unless a port was recorded before.
void record_server_port(std::uint16_t port);
// The port of the first router built in this process, if any.
[[nodiscard]] std::optional<std::uint16_t> recorded_server_port();
// Forgets the recorded port. The record is process-wide; tests start from an empty one.
void reset_server_port_for_testing();

// Holds the stop signal's sender. The lock is held only to swap or take the sender.
class ServerStopSlot {
public:
    // Drops the sender held before, if any (which stops the server it belonged to), and keeps `sender`.
    static void put(StopSender sender);
    // Takes the sender out, leaving the slot empty.
    [[nodiscard]] static std::optional<StopSender> take();
};

}  // namespace zolk::server
