// The browser-tools scopes' refusals, as an engine's calls meet them: a thread id that cannot be one, a scope that is
// not the caller's, and a full table.
#include "browser_tools_mcp/browser_tool_scopes.hpp"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "support/result_assertions.hpp"

namespace zolk::browser_tools_mcp {
namespace {

using zolk::testing::is_error;

constexpr std::string_view kThreadDeniedSentence = "Esta conversación no pertenece al perfil de Zolk.";

TEST(BrowserToolScopes, RefusesAThreadIdThatCannotBeOneBeforeAnyScopeWork)
{
    BrowserToolsEndpoint endpoint(4319);
    auto const connection = engine_state::ConnectionId::fresh();
    std::string const too_long(151, 't');
    for (std::string_view const thread : {std::string_view(), std::string_view(too_long)}) {
        EXPECT_TRUE(is_error(browser_tools_mcp_scope(endpoint, thread, connection, kBrowserToolsServer),
                             "thread_denied", 409, kThreadDeniedSentence));
        EXPECT_TRUE(is_error(check_browser_tools_scope(endpoint, "unknown", thread, connection), "thread_denied", 409,
                             kThreadDeniedSentence));
    }
    EXPECT_TRUE(endpoint.scopes.lock()->empty());
    ZOLK_ASSERT_OK(browser_tools_mcp_scope(endpoint, std::string(150, 't'), connection, kBrowserToolsServer));
}

TEST(BrowserToolScopes, RefusesAScopeThatIsNotTheCallersAndAFullTableWithTheirOwnCodes)
{
    BrowserToolsEndpoint endpoint(4319);
    auto const connection = engine_state::ConnectionId::fresh();
    EXPECT_TRUE(is_error(check_browser_tools_scope(endpoint, "unknown", "t1", connection), "browser_scope_denied", 409,
                         kGenericErrorMessage));

    auto const opened = ZOLK_ASSERT_OK(browser_tools_engine_config(endpoint, connection));
    EXPECT_TRUE(is_error(check_browser_tools_scope(endpoint, opened.token, "t1", engine_state::ConnectionId::fresh()),
                         "browser_scope_denied", 409, kGenericErrorMessage));
    ZOLK_ASSERT_OK(check_browser_tools_scope(endpoint, opened.token, "t1", connection));
    EXPECT_TRUE(is_error(check_browser_tools_scope(endpoint, opened.token, "t2", connection), "browser_scope_denied",
                         409, kGenericErrorMessage));

    for (std::size_t i = 1; i < mcp_scopes::kMaxScopes; ++i)
        ZOLK_ASSERT_OK(browser_tools_engine_config(endpoint, connection));
    EXPECT_TRUE(is_error(browser_tools_engine_config(endpoint, connection), "browser_scope_limit", 409,
                         kGenericErrorMessage));
    EXPECT_TRUE(is_error(browser_tools_mcp_scope(endpoint, "t2", connection, kBrowserToolsServer),
                         "browser_scope_limit", 409, kGenericErrorMessage));
}

}  // namespace
}  // namespace zolk::browser_tools_mcp
