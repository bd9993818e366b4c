#include <gtest/gtest.h>

#include "subagent_callbacks/subagent_callback.hpp"

namespace zolk::subagent_callbacks {
namespace {

TEST(SubagentCallbackJson, CarriesTheRowAndNeverClaimsThePersonsAuthorization)
{
    SubagentCallback const callback{.id = "abc", .profile = "p", .account = "acct", .root = "r", .parent = "pa",
                                    .child = "ch", .child_turn = "ct", .kind = "completion", .event_id = 9,
                                    .state = "pending", .operation = std::nullopt, .turn = "t"};
    EXPECT_EQ(compact_json(subagent_callback_json(callback)),
              R"({"child_thread_id":"ch","child_turn_id":"ct","human_authorization":false,"id":"abc",)"
              R"("kind":"completion","operation_id":null,"parent_thread_id":"pa","root_thread_id":"r",)"
              R"("source":"native_subagent_callback","state":"pending","turn_id":"t"})");
}

}  // namespace
}  // namespace zolk::subagent_callbacks
