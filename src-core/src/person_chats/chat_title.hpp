// The name a chat takes from the person's first message: a few words of the first line, with greetings and
// request phrases ("hola", "¿puedes…?", "can you…") dropped, short and capitalised. Spanish and English alike.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zolk::person_chats {

// Longest name, in words and in characters (Unicode scalar values) of the words joined by single spaces.
inline constexpr std::size_t kChatTitleMaxWords = 6;
inline constexpr std::size_t kChatTitleMaxChars = 48;

// Nothing when the message yields no words (only a greeting, only punctuation, one over-long word): the chat
// then keeps the name it has. Only the first non-blank line of `text` is read.
[[nodiscard]] std::optional<std::string> derive_chat_title(std::string_view text);

}  // namespace zolk::person_chats
