#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "browser/principal_chat.hpp"

namespace zolk::browser {
namespace {

TEST(PrincipalChatSlot, MatchesOnlyTheStoredChatAndForgetsItWhenCleared)
{
    PrincipalChatSlot slot;
    EXPECT_FALSE(slot.is_principal_chat(""));
    EXPECT_FALSE(slot.is_principal_chat("chat-a"));

    slot.set_browser_principal_chat("chat-a");
    EXPECT_TRUE(slot.is_principal_chat("chat-a"));
    EXPECT_FALSE(slot.is_principal_chat("chat-b"));
    EXPECT_FALSE(slot.is_principal_chat("chat-a "));

    slot.set_browser_principal_chat("chat-b");
    EXPECT_FALSE(slot.is_principal_chat("chat-a"));
    EXPECT_TRUE(slot.is_principal_chat("chat-b"));

    slot.set_browser_principal_chat(std::nullopt);
    EXPECT_FALSE(slot.is_principal_chat("chat-b"));
    EXPECT_FALSE(slot.is_principal_chat(""));

    // Each service instance holds its own slot.
    PrincipalChatSlot other;
    slot.set_browser_principal_chat("chat-c");
    EXPECT_FALSE(other.is_principal_chat("chat-c"));
}

}  // namespace
}  // namespace zolk::browser
