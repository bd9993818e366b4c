// The scope table of the program's MCP servers: which calls get a new scope, which reuse one, and which are refused.
#include "mcp_scopes/scope_table.hpp"

#include <string>

#include <gtest/gtest.h>

#include "support/result_assertions.hpp"

namespace zolk::mcp_scopes {
namespace {

using zolk::testing::is_error_code;

CoreError test_scope_limit() { return core_error("test_scope_limit", kGenericErrorMessage, 409); }
CoreError test_scope_denied() { return core_error("test_scope_denied", kGenericErrorMessage, 409); }

constexpr ScopeErrors kErrors{.limit = test_scope_limit, .denied = test_scope_denied};

Scope scope_of(std::string server, std::optional<std::string> thread, engine_state::ConnectionId connection)
{
    return Scope{.server = std::move(server), .thread_id = std::move(thread), .connection_id = connection};
}

TEST(ScopeTable, AThreadKeepsItsScopePerServerAndConnection)
{
    ScopeTable table(kErrors);
    auto const one = engine_state::ConnectionId::fresh();
    auto const two = engine_state::ConnectionId::fresh();
    auto const first = ZOLK_ASSERT_OK(table.find_or_open(scope_of("s", "t1", one)));
    EXPECT_EQ(first.size(), 64U);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);

    EXPECT_EQ(ZOLK_ASSERT_OK(table.find_or_open(scope_of("s", "t1", one))), first);
    for (auto const& other : {scope_of("s", "t2", one), scope_of("other", "t1", one), scope_of("s", "t1", two)})
        EXPECT_NE(ZOLK_ASSERT_OK(table.find_or_open(other)), first);
    // open never reuses: a thread that does not exist yet always gets a scope of its own.
    EXPECT_NE(ZOLK_ASSERT_OK(table.open(scope_of("s", std::nullopt, one))),
              ZOLK_ASSERT_OK(table.open(scope_of("s", std::nullopt, one))));
    EXPECT_EQ(table.lock()->size(), 6U);
}

TEST(ScopeTable, BindingGivesAnUnboundScopeItsThreadOnItsConnectionOnly)
{
    ScopeTable table(kErrors);
    auto const connection = engine_state::ConnectionId::fresh();
    auto const token = ZOLK_ASSERT_OK(table.open(scope_of("s", std::nullopt, connection)));

    EXPECT_TRUE(is_error_code(table.bind(token, "t1", engine_state::ConnectionId::fresh()), "test_scope_denied"));
    EXPECT_TRUE(is_error_code(table.bind("unknown", "t1", connection), "test_scope_denied"));
    EXPECT_EQ(table.lock()->at(token).thread_id, std::nullopt) << "a refusal changes nothing";

    ZOLK_ASSERT_OK(table.bind(token, "t1", connection));
    ZOLK_ASSERT_OK(table.bind(token, "t1", connection));
    EXPECT_TRUE(is_error_code(table.bind(token, "t2", connection), "test_scope_denied"));
    EXPECT_EQ(table.lock()->at(token).thread_id, "t1");
    EXPECT_EQ(ZOLK_ASSERT_OK(table.find_or_open(scope_of("s", "t1", connection))), token);

    table.release(token);
    table.release(token);
    EXPECT_TRUE(table.lock()->empty());
}

TEST(ScopeTable, AFullTableRefusesNewScopesButStillFindsItsOwn)
{
    ScopeTable table(kErrors);
    auto const connection = engine_state::ConnectionId::fresh();
    auto const kept = ZOLK_ASSERT_OK(table.find_or_open(scope_of("s", "t0", connection)));
    for (std::size_t i = 1; i < kMaxScopes; ++i)
        ZOLK_ASSERT_OK(table.open(scope_of("s", std::nullopt, connection)));
    EXPECT_TRUE(is_error_code(table.open(scope_of("s", std::nullopt, connection)), "test_scope_limit"));
    EXPECT_TRUE(is_error_code(table.find_or_open(scope_of("s", "t1", connection)), "test_scope_limit"));
    EXPECT_EQ(ZOLK_ASSERT_OK(table.find_or_open(scope_of("s", "t0", connection))), kept);

    table.clear();
    EXPECT_TRUE(table.lock()->empty());
    ZOLK_ASSERT_OK(table.open(scope_of("s", std::nullopt, connection)));
}

TEST(ScopeTable, AnEnabledServerEntryCarriesTheAddressAndTheTimeouts)
{
    EXPECT_EQ(compact_json(enabled_server_entry(4318, "abc")),
              R"({"enabled":true,"startup_timeout_sec":10,"tool_timeout_sec":65,)"
              R"("url":"http://127.0.0.1:4318/mcp/abc"})");
}

}  // namespace
}  // namespace zolk::mcp_scopes
