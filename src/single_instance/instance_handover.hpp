// The single-instance hand-over. Only one desktop instance of an edition runs per user: a later start sends one
// line to the running instance over the edition's Unix-domain socket ("zolk:show", or a link for the built-in
// browser), waits for the two-letter answer ("ok" or "no") and ends. The running instance serves that socket from
// an `InstanceListener`.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "single_instance/edition_identity.hpp"

namespace zolk::desktop {

inline constexpr std::string_view kShowRequest = "zolk:show";
// A request is read no further once it holds more than this many bytes.
inline constexpr std::size_t kMaxHandOverRequestBytes = 8192;

struct HandOverSettings {
    std::optional<std::filesystem::path> folder;  // default_instance_folder() when none
    // A running instance that accepted the line but never answers must not hold the second start forever.
    std::chrono::milliseconds answer_time_limit{10'000};
};

// Sends `message` and a line feed to the edition's running instance and waits for its answer. True only when it
// answered "ok"; false at once when no instance listens, when every connection slot is taken, when the listener is
// not of this user, or on any failure, with no waiting for a free slot and no retry. Blocking; used before any
// runtime exists.
[[nodiscard]] bool hand_over_to_running_instance(EditionIdentity const& edition, std::string_view message);
[[nodiscard]] bool hand_over_to_running_instance(EditionIdentity const& edition, std::string_view message,
                                                 HandOverSettings const& settings);

// Called with "zolk:show" or a link already in its normal form; true answers "ok", false answers "no". Runs on a
// connection thread of the listener, possibly for several connections at once.
using HandOverHandler = std::function<bool(std::string_view message)>;

struct InstanceListenerSettings {
    std::optional<std::filesystem::path> folder;  // default_instance_folder() when none
    // A connection that has not sent its line within this time is closed without an answer.
    std::chrono::milliseconds request_time_limit{5'000};
    // When the socket cannot be taken (another instance of the edition holds it, or the folder is unusable), the
    // listener tries again after this pause, so it serves as soon as the other instance has gone.
    std::chrono::milliseconds retry_interval{2'000};
    // Connections answered at the same time; a client beyond them is closed at once and hands over nothing.
    std::size_t max_connections = 16;
};

// Serves the edition's socket on a thread of its own. Only one listener of an edition holds the socket at a time
// (an exclusive flock on the lock file beside it); the holder replaces a socket file left behind by an instance
// that ended without removing it. Each connection is answered on a thread of its own: the peer's user id must be
// this process's, the line must arrive within the time limit, and the reply is "ok" or "no". The destructor stops
// the listener, waits for its threads, removes the socket file and releases the name.
class InstanceListener {
public:
    // Null only when the listener's thread cannot be started.
    [[nodiscard]] static std::unique_ptr<InstanceListener> start(EditionIdentity const& edition,
                                                                 HandOverHandler on_message);
    [[nodiscard]] static std::unique_ptr<InstanceListener> start(EditionIdentity const& edition,
                                                                 HandOverHandler on_message,
                                                                 InstanceListenerSettings settings);

    InstanceListener(InstanceListener const&) = delete;
    InstanceListener& operator=(InstanceListener const&) = delete;
    ~InstanceListener();

    // True while this listener holds the edition's socket and accepts connections.
    [[nodiscard]] bool serving() const;

private:
    struct Impl;
    explicit InstanceListener(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

// The request in the bytes a client sent: decoded as UTF-8 with invalid sequences replaced, the text before the
// first line feed (one carriage return right before it dropped), or all of it without a line feed, trimmed of
// white space at both ends.
[[nodiscard]] std::string hand_over_request_text(std::string_view received);

}  // namespace zolk::desktop
