// Keeping a chat's engine thread warm: before a turn the thread is resumed only when it is not hot, that is when it
// was not resumed within the warm window under the same engine connection, the same developer instructions and
// unchanged settings files (the person's MCP servers, model settings, engine choice and model plan). A hot thread
// is not resumed again and the caller is told that the engine kept its context.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "foundation/json.hpp"
#include "foundation/result.hpp"

namespace zolk::harness {

class Harness;

// A resume counts as warm this long after it, and every hot use starts the window again.
inline constexpr std::chrono::seconds kWarmWindow{600};

// The answer of a thread that is still hot: {"contextKept": true, "hot": true}.
[[nodiscard]] Json hot_thread_answer();

// Connects the engine, then answers the hot answer or the answer of `resume_thread` unchanged. A resume whose answer
// reports `contextKept` false leaves the thread cold; any other answer makes it hot under the stamp of that moment.
// Errors: those of connect_engine and resume_thread, unchanged (the hot threads are then left as they were).
[[nodiscard]] boost::asio::awaitable<Result<Json>> ensure_thread_resumed(std::shared_ptr<Harness> harness,
                                                                         std::string thread_id,
                                                                         std::string instructions);

// The six fields that decide whether a thread is still hot, joined by "|": the connection generation, the SHA-256
// of the instructions (64 lower-case hexadecimal digits), and the modification times in milliseconds of
// mcp-servers.json, model-settings.json, engine.json and model-plan.json of the core state folder. Takes the state
// lock while it reads them.
[[nodiscard]] std::string resume_stamp(Harness& harness, std::string_view instructions);

// The modification time of a file of the core state folder below `root`, in milliseconds since 1970; 0 when the
// file is missing, its metadata cannot be read or its time lies before 1970.
[[nodiscard]] std::uint64_t file_modified_ms(std::filesystem::path const& root, std::string_view file_name);

}  // namespace zolk::harness
