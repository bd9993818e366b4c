// The chat-tools bindings' refusals: a binding that is not the caller's, and a full table.
#include "chat_tools/tool_bindings.hpp"

#include <optional>
#include <string_view>

#include <gtest/gtest.h>

#include "support/result_assertions.hpp"

namespace zolk::chat_tools {
namespace {

using zolk::testing::is_error;

TEST(ToolBindings, RefusesABindingThatIsNotTheCallersAndAFullTableWithTheirOwnCodes)
{
    ChatTools tools(4318);
    auto const connection = engine_state::ConnectionId::fresh();
    EXPECT_TRUE(is_error(check_tool_binding_scope(tools, "unknown", "t1", connection), "chat_scope_denied", 409,
                         kGenericErrorMessage));

    auto const bound = ZOLK_ASSERT_OK(bind_chat_tools(tools, std::nullopt, connection, std::nullopt));
    EXPECT_TRUE(is_error(check_tool_binding_scope(tools, bound.token, "t1", engine_state::ConnectionId::fresh()),
                         "chat_scope_denied", 409, kGenericErrorMessage));
    ZOLK_ASSERT_OK(check_tool_binding_scope(tools, bound.token, "t1", connection));
    EXPECT_TRUE(is_error(check_tool_binding_scope(tools, bound.token, "t2", connection), "chat_scope_denied", 409,
                         kGenericErrorMessage));

    for (std::size_t i = 1; i < mcp_scopes::kMaxScopes; ++i)
        ZOLK_ASSERT_OK(bind_chat_tools(tools, std::nullopt, connection, std::nullopt));
    EXPECT_TRUE(is_error(bind_chat_tools(tools, std::nullopt, connection, std::nullopt), "chat_scope_limit", 409,
                         kGenericErrorMessage));
    EXPECT_TRUE(is_error(bind_chat_tools(tools, std::string_view("t2"), connection, std::nullopt), "chat_scope_limit",
                         409, kGenericErrorMessage));
    EXPECT_EQ(ZOLK_ASSERT_OK(bind_chat_tools(tools, std::string_view("t1"), connection, std::nullopt)).token,
              bound.token)
        << "a full table still finds a thread's own binding";
}

}  // namespace
}  // namespace zolk::chat_tools
