// The context items a chat turn carries to the engine as its `additionalContext`: one JSON object, keys in
// ascending byte order, each item one fact about this turn (where the message came from, where the person is, the
// chat's goal, the interface language, the earlier conversation a fresh thread does not hold…) and how far the
// agent may trust it. Assembled once per turn by the turn preparation, never stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "service/forward.hpp"

namespace zolk::service {

// What the turn preparation knows when it reaches the context, as far as an item needs it.
struct TurnContextInput {
    std::string chat_id;
    Json chat;  // the chat record as the preparation read it
    std::string operation_id;  // the prepared operation whose turn starts
    std::string import_history_text;  // the imported chat's public history for this turn; empty for most turns
    // The turn runs on a thread that does not hold the chat's earlier conversation: a thread this preparation
    // started, or a resume that answered `contextKept` false. A hot thread or a kept context is not new.
    bool context_new = false;
    // The chat asked for a clean start (`history_store::has_clean_start`, read by the preparation before the
    // context and cleared by it once the turn has started).
    bool clean_start = false;
};

// Trust levels of a wrapped item.
inline constexpr std::string_view kContextKindApplication = "application";
inline constexpr std::string_view kContextKindUntrusted = "untrusted";

// {"kind": kind, "value": value}.
[[nodiscard]] Json wrapped_context_item(std::string_view kind, std::string value);


// The sentence telling the agent the person's interface language (its name and code) and to write in the person's
// own language, for the given interface language code; a code outside the six offered reads as Spanish.
[[nodiscard]] std::string interface_language_note(std::string_view code);

// The earlier conversation handed to a thread that does not hold it, with what the debug log says of it.
struct Handover {
    std::string text;
    std::string_view kind;  // "clean" or "conversation"
    std::size_t turns = 0;
    std::size_t omitted_turns = 0;
};

// The character budget of the earlier conversation for a context window in tokens: window × 6 ÷ 5, or the largest
// 64-bit value ÷ 5 when the product would not fit.
[[nodiscard]] std::uint64_t handover_budget(std::uint64_t context_window);

// What each builder answered for one turn, in the order the preparation asks them. Each field holds the builder's
// answer as it came; `turn_context_object` decides from it which items the turn carries.
struct TurnContextFacts {
    std::string import_history_text;  // the imported chat's history; empty for most turns
    std::optional<std::string> design_view;  // the design the person viewed in the last two minutes
    std::string routine_run;  // the routine run's instructions; empty for an ordinary turn
    std::optional<std::string> origin;  // where the person's message came from
    std::optional<std::string> location;
    std::optional<std::string> live_answer;
    std::optional<std::string> goal;
    std::optional<std::string> regent;
    std::optional<std::string> agent_access;
    std::optional<Json> voice;  // the voice builder's ready item
    std::string interface_language;  // always given
    std::optional<std::string> browser_requests;
    std::optional<std::string> visualization_state;
    std::optional<Handover> handover;
};

// The context object of the facts: keys in ascending byte order, an item only where its fact calls for one.
[[nodiscard]] Json turn_context_object(TurnContextFacts const& facts);

// The turn's context object; an empty object means the turn carries no context at all. Takes the operation's
// recorded origin and voice-send mark out of their tables, so a second assembly for the same operation gets
// neither item. Errors: those of the builders whose failure ends the preparation (profile identity, location,
// routine run, live answer, Regente, agent-access, browser requests and the history reads of the handover:
// among them stored_data_invalid, principal_chat_unavailable, not_found, storage_busy, storage_error).
[[nodiscard]] boost::asio::awaitable<Result<Json>> assemble_turn_context(Service& service,
                                                                         TurnContextInput const& input);

}  // namespace zolk::service
