// The record a routine run's prompt carries of what earlier runs already sent to the principal chat, kept by the
// program rather than by the agent's memory, with the instruction not to send it again.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zolk::history_store {

// One message already sent: when (as the caller formats it) and what.
struct SendRecordEntry {
    std::string when;
    std::string text;
};

// Most sent messages listed one by one, and most characters of each.
inline constexpr std::size_t kSendRecordMaxLines = 15;
inline constexpr std::size_t kSendRecordLineMaxChars = 500;

// `base_prompt` followed by the record: the start of the previous run when there was one, and the messages of
// the last 7 days (`entries`, newest first) as far as the budget allows, the rest counted in one line. A record
// that does not fit `budget` characters is dropped whole; with neither a previous start nor entries the prompt
// comes back unchanged.
[[nodiscard]] std::string append_send_record(std::string_view base_prompt,
                                             std::optional<std::string_view> previous_run_start,
                                             std::span<SendRecordEntry const> entries, std::size_t budget);

}  // namespace zolk::history_store
