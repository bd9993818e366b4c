#include "service/send/turn_context.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app_store/profile.hpp"
#include "browser/browser_state.hpp"
#include "service_fixture.hpp"

namespace zolk::service {
namespace {

Json message(std::string role, Json body)
{
    return Json{{"role", std::move(role)}, {"body", std::move(body)}};
}

std::string repeat(std::string const& unit, std::size_t n)
{
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
        out += unit;
    return out;
}

TEST(RecentConversationText, KeepsTheLastTwelvePersonAndAssistantLines)
{
    Json messages = Json::array();
    for (int i = 1; i <= 15; ++i) {
        messages.push_back(message(i % 2 ? "user" : "assistant", "m" + std::to_string(i)));
        if (i % 5 == 0)
            messages.push_back(message("system", "s"));
    }
    messages.push_back(message("user", "   \n "));  // blank: no line, and it does not count
    auto const text = recent_conversation_text(Json{{"messages", messages}});

    std::string expected;
    for (int i = 4; i <= 15; ++i) {
        if (!expected.empty())
            expected += "\n";
        expected += std::string(i % 2 ? "Persona" : "Asistente") + ": m" + std::to_string(i);
    }
    EXPECT_EQ(text, expected);
}

TEST(RecentConversationText, ReadsEachMessageAsItsRulesSay)
{
    struct Case {
        char const* name;
        Json messages;
        std::string expected;
    };
    std::string const four_hundred = repeat("é", 400);
    std::vector<Case> const cases = {
        {"no messages member", nullptr, ""},
        {"text when the body is not text", Json::array({{{"role", "user"}, {"body", 3}, {"text", " hola "}}}),
         "Persona: hola"},
        {"neither body nor text", Json::array({{{"role", "assistant"}}}), ""},
        {"a role that is neither", Json::array({message("tool", "x"), message("User", "y")}), ""},
        {"400 characters stay whole", Json::array({message("user", four_hundred)}), "Persona: " + four_hundred},
        {"401 characters are cut", Json::array({message("assistant", four_hundred + "x")}),
         "Asistente: " + repeat("é", 399) + "…"},
    };
    for (auto const& c : cases) {
        Json chat = Json::object();
        if (!c.messages.is_null())
            chat["messages"] = c.messages;
        EXPECT_EQ(recent_conversation_text(chat), c.expected) << c.name;
    }
}

struct BrowserRequestsContext : testing::ServiceFixture {};

TEST_F(BrowserRequestsContext, OnlyThePrincipalChatIsAnsweredAndSharedWithTheBrowser)
{
    std::string const chat = "6f1c1d4e-2b7a-4c1e-9a55-0d2f3b4c5d6e";
    seed(kInsertChat, chat, "Zolk", nullptr, "idle", 1);
    seed("INSERT INTO desktop_profile(key,value) VALUES('principal_chat_id',?1)", chat);
    auto service = ZOLK_ASSERT_OK(open());
    auto const identity = ZOLK_ASSERT_OK(app_store::ensure_profile_identity(service->store()));
    auto const principal = json_string_member(identity, "principal_chat_id");
    ASSERT_EQ(principal, chat) << identity.dump();
    service->browser().principal_chat.set_browser_principal_chat(std::nullopt);

    EXPECT_EQ(ZOLK_ASSERT_OK(browser_requests_context_text(*service, "another-chat")), std::nullopt);
    EXPECT_FALSE(service->browser().principal_chat.is_principal_chat(*principal));

    // With no person request of its own the principal chat gets no context item, but the browser now knows it.
    EXPECT_EQ(ZOLK_ASSERT_OK(browser_requests_context_text(*service, *principal)), std::nullopt);
    EXPECT_TRUE(service->browser().principal_chat.is_principal_chat(*principal));
}

}  // namespace
}  // namespace zolk::service
