#include <gtest/gtest.h>

#include "engine_state/operation.hpp"
#include "engine_state/turn_state.hpp"

namespace zolk::engine_state {
namespace {

TEST(TurnState, NamesKeepTheirStoredOrderAndClass)
{
    struct Case {
        char const* name;
        TurnState state;
        bool open;
    };
    Case const cases[] = {
        {"sending", TurnState::sending, true},        {"inProgress", TurnState::in_progress, true},
        {"completed", TurnState::completed, false},   {"interrupted", TurnState::interrupted, false},
        {"failed", TurnState::failed, false},         {"uncertain", TurnState::uncertain, true},
        {"interrupting", TurnState::interrupting, true},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        auto const& c = cases[i];
        EXPECT_EQ(static_cast<std::size_t>(c.state), i) << c.name;
        EXPECT_EQ(turn_state_name(c.state), c.name);
        EXPECT_EQ(deserialize_turn_state(Json(c.name)), c.state);
        EXPECT_EQ(is_open(c.state), c.open) << c.name;
        EXPECT_EQ(is_settled(c.state), !c.open) << c.name;
    }
}

TEST(TurnState, OnlyAnExactNameOrAOneMemberObjectHoldingNullReads)
{
    EXPECT_EQ(deserialize_turn_state(Json::parse(R"({"uncertain":null})")), TurnState::uncertain);
    for (char const* text : {
             R"("Sending")", R"("in_progress")", R"("")", R"({"uncertain":1})", R"({"uncertain":{}})",
             R"({"sending":null,"failed":null})", R"({})", R"({"Sending":null})", R"(["sending"])", "3", "null",
         }) {
        EXPECT_EQ(deserialize_turn_state(Json::parse(text)), std::nullopt) << text;
    }
}

TEST(Operation, ReadsTheObjectFormWithDefaultsAndTheArrayForm)
{
    Operation const bare{"k", "t", "f", std::nullopt, false, false, TurnState::uncertain};
    Operation const full{"k", "t", "f", "u", true, true, TurnState::interrupting};
    struct Case {
        char const* text;
        Operation const* expected;
    };
    Case const cases[] = {
        {R"({"key":"k","thread_id":"t","fingerprint":"f","state":{"uncertain":null},"other":1})", &bare},
        {R"({"key":"k","thread_id":"t","fingerprint":"f","state":"uncertain","turn_id":null})", &bare},
        {R"(["k","t","f","uncertain",null])", &bare},
        {R"({"stop_requested":true,"terminal_conflict":true,"turn_id":"u","state":"interrupting",)"
         R"("fingerprint":"f","thread_id":"t","key":"k"})",
         &full},
        {R"(["k","t","f","interrupting","u",true,true])", &full},
    };
    for (auto const& c : cases)
        EXPECT_EQ(read_operation(Json::parse(c.text)), *c.expected) << c.text;
}

TEST(Operation, RefusesMissingRequiredFieldsAndWrongForms)
{
    for (char const* text : {
             R"({"thread_id":"t","fingerprint":"f","state":"sending"})",
             R"({"key":"k","fingerprint":"f","state":"sending"})",
             R"({"key":"k","thread_id":"t","state":"sending"})",
             R"({"key":"k","thread_id":"t","fingerprint":"f"})",
             R"({"key":"k","thread_id":"t","fingerprint":"f","state":"Sending"})",
             R"({"key":1,"thread_id":"t","fingerprint":"f","state":"sending"})",
             R"({"key":"k","thread_id":"t","fingerprint":"f","state":"sending","turn_id":7})",
             R"({"key":"k","thread_id":"t","fingerprint":"f","state":"sending","terminal_conflict":null})",
             R"({"key":"k","thread_id":"t","fingerprint":"f","state":"sending","stop_requested":"yes"})",
             R"(["k","t","f","sending"])",
             R"(["k","t","f","sending",null,false,false,1])",
             R"("k")",
             "null",
         }) {
        EXPECT_EQ(read_operation(Json::parse(text)), std::nullopt) << text;
    }
}

TEST(Operation, WritesAllSevenFieldsWithAMissingTurnAsNull)
{
    Operation const op{"k", "t", "engine_turn", std::nullopt, false, true, TurnState::in_progress};
    EXPECT_EQ(compact_json(operation_to_json(op)),
              R"({"fingerprint":"engine_turn","key":"k","state":"inProgress","stop_requested":true,)"
              R"("terminal_conflict":false,"thread_id":"t","turn_id":null})");
    EXPECT_EQ(read_operation(operation_to_json(op)), op);
}

}  // namespace
}  // namespace zolk::engine_state
