// The process-wide registry of background commands that the chat tools start for a chat's engine thread, reduced
// to what the harness and the person's stop need of it: the running commands of a thread, of every thread,
// stopping one for the chat that owns it, and stopping them all at shutdown. The registry is one map ordered by
// command id behind one lock, so every listing comes out in id order. Stopping runs the command's own stop outside
// that lock. Where commands are started, they register here.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/json.hpp"
#include "foundation/result.hpp"

namespace zolk::background_commands {

// What the registry keeps of one command.
struct BackgroundCommand {
    std::string id;
    std::string thread_id;
    std::string chat_id;  // the chat whose agent started it; empty when only its thread is known
    std::string description;
    // Ends the command's process; run at most once, with no registry lock held.
    std::function<void()> stop;
};

// Adds a running command, replacing an entry of the same id.
void register_background_command(BackgroundCommand command);

// Stops every running command; a command stays listed as ended, no longer as running.
void stop_all_background_commands();

// The chat that asks to stop a command, with its engine thread.
struct CommandAsker {
    std::string_view chat_id;
    std::string_view thread_id;
};

// Stops one command for the chat that owns it: the command must have been started by that chat or run for its
// thread, so one chat can never end another chat's work by guessing an id. A running command is marked ended with
// its stop time (`now_ms`) and its process is ended, outside the registry's lock. Answers {"id", "stopped"}:
// stopped is true when the command was running, false when it had already ended.
// Errors: background_not_found (404) "Ese comando ya no existe." for an id the registry does not hold, or holds
// for another chat.
[[nodiscard]] Result<Json> stop_background_command(std::string_view command_id, CommandAsker asker,
                                                   std::int64_t now_ms);

// The running commands of the thread, each {"id", "description"}, in id order.
[[nodiscard]] std::vector<Json> background_commands_of_thread(std::string_view thread_id);

// The running commands grouped by thread id, each list in id order.
[[nodiscard]] std::map<std::string, std::vector<Json>, std::less<>> background_commands_by_thread();

// Forgets every entry without stopping it. The registry is process-wide; tests start from an empty one.
void reset_background_commands_for_testing();

}  // namespace zolk::background_commands
