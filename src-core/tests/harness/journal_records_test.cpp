#include <gtest/gtest.h>

#include <functional>

#include "harness/journal/journal_records.hpp"
#include "support/result_assertions.hpp"

namespace zolk::harness {
namespace {

using engine_state::TurnState;

constexpr char const* kRecord =
    R"({"role":"principal","last_applied":{"model":"m","effort":null},"preserved":false,"pending":null})";

// A journal that passes every rule; the validity cases break one thing at a time.
Json valid_journal()
{
    Json journal = Json::parse(R"({
        "operations":[{"key":"op1","thread_id":"t1","fingerprint":"f","state":"completed","turn_id":"u1"}],
        "threads":{"t1":"/home/ana/work","t2":"/home/ana/otro","s1":"/home/ana/sub"},
        "events":[{"id":1,"method":"turn/started","thread_id":"t1","turn_id":"u1","data":{},"visibility":"public"}],
        "next_event":2,
        "subagents":{"s1":{"id":"s1","parent":"t1","root":"t1","name":"n","status":"idle"}},
        "callback_signals":{"sig":{"id":1}}
    })");
    journal["model_defaults"]["t1"] = Json::parse(kRecord);
    return journal;
}

Json operation(char const* key, Json turn_id)
{
    return Json{{"key", key}, {"thread_id", "t2"}, {"fingerprint", "f"}, {"state", "sending"}, {"turn_id", turn_id}};
}

TEST(JournalReading, AMinimalObjectTakesTheDefaultsAndPasses)
{
    auto const journal = read_journal(Json::parse(R"({"operations":[],"threads":{},"other":[1]})"));
    ASSERT_TRUE(journal);
    EXPECT_TRUE(journal->operations.empty() && journal->threads.empty() && journal->events.empty() &&
                journal->model_defaults.empty() && journal->subagents.empty() && journal->callback_signals.empty());
    EXPECT_EQ(journal->next_event, std::nullopt);
    EXPECT_FALSE(journal->recovery_required);
    ZOLK_EXPECT_OK(validate_journal(*journal));
}

TEST(JournalReading, TheArrayFormTakesTheMembersInDeclaredOrder)
{
    auto const short_form = read_journal(Json::parse(R"([[], {"t1":"/w"}])"));
    ASSERT_TRUE(short_form);
    EXPECT_EQ(short_form->threads.at("t1"), "/w");

    Json const object = valid_journal();
    Json array = Json::array();
    for (char const* member : {"operations", "threads", "events", "next_event", "recovery_required",
                               "model_defaults", "subagents", "callback_signals"})
        array.push_back(object.contains(member) ? object[member] : Json(true));
    auto const from_array = read_journal(array);
    ASSERT_TRUE(from_array);
    EXPECT_TRUE(from_array->recovery_required);
    auto from_object = read_journal(object);
    ASSERT_TRUE(from_object);
    from_object->recovery_required = true;
    EXPECT_TRUE(json_strict_equal(journal_to_json(*from_array), journal_to_json(*from_object)));

    array.push_back(Json::object());
    EXPECT_EQ(read_journal(array).has_value(), false) << "nine elements";
    EXPECT_EQ(read_journal(Json::parse(R"([[]])")).has_value(), false) << "threads missing";
}

TEST(JournalReading, RefusesMissingRequiredMembersAndWrongForms)
{
    for (char const* text : {
             R"({"operations":[]})",
             R"({"threads":{}})",
             R"({"operations":[],"threads":{},"recovery_required":null})",
             R"({"operations":[],"threads":{},"events":null})",
             R"({"operations":[],"threads":{},"model_defaults":null})",
             R"({"operations":[],"threads":{},"subagents":null})",
             R"({"operations":[],"threads":{},"events":[1]})",
             R"({"operations":[],"threads":{},"next_event":-1})",
             R"({"operations":[],"threads":{},"next_event":1.5})",
             R"({"operations":[],"threads":{},"next_event":"3"})",
             R"({"operations":[],"threads":{"t1":5}})",
             R"({"operations":{},"threads":{}})",
             R"({"operations":[{"key":"k","thread_id":"t","fingerprint":"f","state":"Sending"}],"threads":{}})",
             R"({"operations":[],"threads":{},"model_defaults":{"t1":{"role":"principal"}}})",
             R"({"operations":[],"threads":{},"subagents":{"s":{"id":"s","parent":"p","root":"r","status":"idle"}}})",
             R"({"operations":[],"threads":{},"subagents":{"s":{"id":"s","parent":"p","root":"r","name":"n",)"
             R"("status":"idle","updated_at":"ayer"}}})",
             R"({"operations":[],"threads":{},"callback_signals":[]})",
             R"("journal")",
             "null",
         }) {
        EXPECT_EQ(read_journal(Json::parse(text)).has_value(), false) << text;
    }
}

TEST(JournalReading, KeepsRecordsUnchangedAndWritesEveryMemberBack)
{
    Json text = valid_journal();
    text["operations"][0]["state"] = Json::parse(R"({"uncertain":null})");
    text["next_event"] = nullptr;
    auto const journal = read_journal(text);
    ASSERT_TRUE(journal);
    EXPECT_EQ(journal->operations.at(0).state, TurnState::uncertain);
    EXPECT_EQ(journal->next_event, std::nullopt);
    EXPECT_TRUE(json_strict_equal(journal->model_defaults.at("t1"), Json::parse(kRecord)));

    Json const written = journal_to_json(*journal);
    EXPECT_EQ(compact_json(written),
              R"({"callback_signals":{"sig":{"id":1}},"events":[{"data":{},"id":1,"method":"turn/started",)"
              R"("thread_id":"t1","turn_id":"u1","visibility":"public"}],"model_defaults":{"t1":{"last_applied":)"
              R"({"effort":null,"model":"m"},"pending":null,"preserved":false,"role":"principal"}},)"
              R"("next_event":null,"operations":[{"fingerprint":"f","key":"op1","state":"uncertain",)"
              R"("stop_requested":false,"terminal_conflict":false,"thread_id":"t1","turn_id":"u1"}],)"
              R"("recovery_required":false,"subagents":{"s1":{"id":"s1","name":"n","parent":"t1","root":"t1",)"
              R"("status":"idle"}},"threads":{"s1":"/home/ana/sub","t1":"/home/ana/work","t2":"/home/ana/otro"}})");
    auto const again = read_journal(written);
    ASSERT_TRUE(again);
    EXPECT_TRUE(json_strict_equal(journal_to_json(*again), written));
}

TEST(JournalValidity, EveryRuleRefusesWithRecoveryRequired)
{
    struct Case {
        char const* what;
        std::function<void(Json&)> change;
        bool valid;
    };
    auto const path = [](char const* p) { return [p](Json& j) { j["threads"]["t2"] = p; }; };
    auto const events = [](char const* ids) {
        return [ids](Json& j) {
            Json const event = j["events"][0];
            j["events"] = Json::array();
            for (auto const& id : Json::parse(ids)) {
                j["events"].push_back(event);
                j["events"].back()["id"] = id;
            }
            j.erase("next_event");
        };
    };
    Case const cases[] = {
        {"the valid journal", [](Json&) {}, true},
        {"a repeated key", [](Json& j) { j["operations"].push_back(operation("op1", nullptr)); }, false},
        {"a repeated turn", [](Json& j) { j["operations"].push_back(operation("op2", "u1")); }, false},
        {"two operations without a turn",
         [](Json& j) {
             j["operations"].push_back(operation("op2", nullptr));
             j["operations"].push_back(operation("op3", nullptr));
         },
         true},
        {"an empty turn", [](Json& j) { j["operations"].push_back(operation("op2", "")); }, false},
        {"an empty key", [](Json& j) { j["operations"].push_back(operation("", nullptr)); }, false},
        {"an operation of a foreign thread", [](Json& j) { j["operations"][0]["thread_id"] = "t9"; }, false},
        {"an empty thread id", [](Json& j) { j["threads"][""] = "/w"; }, false},
        {"a relative path", path("work/x"), false},
        {"a parent-folder component", path("/work/../x"), false},
        {"a current-folder component", path("/work/./x"), false},
        {"an empty component", path("/work//x"), false},
        {"a trailing separator", path("/work/x/"), false},
        {"an empty path", path(""), false},
        {"invalid UTF-8", path("/work/\xff"), false},
        {"an embedded NUL", [](Json& j) { j["threads"]["t2"] = std::string("/work\0/x", 8); }, false},
        {"the root", path("/"), true},
        {"a dotted name", path("/work/..x/.y"), true},
        {"model defaults of a foreign thread",
         [](Json& j) { j["model_defaults"]["t9"] = j["model_defaults"]["t1"]; }, false},
        {"a subagent under another key", [](Json& j) { j["subagents"]["s1"]["id"] = "t2"; }, false},
        {"a subagent that is not a thread", [](Json& j) { j["threads"].erase("s1"); }, false},
        {"a subagent parent that is not a thread", [](Json& j) { j["subagents"]["s1"]["parent"] = "x"; }, false},
        {"a subagent root that is not a thread", [](Json& j) { j["subagents"]["s1"]["root"] = "x"; }, false},
        {"a subagent root that is another subagent",
         [](Json& j) {
             j["threads"]["s2"] = "/w/s2";
             j["subagents"]["s2"] = j["subagents"]["s1"];
             j["subagents"]["s2"]["id"] = "s2";
             j["subagents"]["s2"]["root"] = "s1";
         },
         false},
        {"event ids 1, 2, 2", events("[1,2,2]"), false},
        {"an event id 0", events("[0]"), false},
        {"an event id as text", events(R"(["1"])"), false},
        {"event ids 1, 3", events("[1,3]"), true},
        {"a private event", [](Json& j) { j["events"][0]["visibility"] = "private"; }, false},
        {"an event without visibility", [](Json& j) { j["events"][0].erase("visibility"); }, false},
        {"an event of a foreign thread", [](Json& j) { j["events"][0]["thread_id"] = "t9"; }, false},
        {"an event without a thread", [](Json& j) { j["events"][0]["thread_id"] = nullptr; }, false},
        {"next event equal to the last id", [](Json& j) { j["next_event"] = 1; }, false},
        {"next event past the last id", [](Json& j) { j["next_event"] = 6; }, true},
        {"next event 0 without events",
         [](Json& j) {
             j["events"] = Json::array();
             j["next_event"] = 0;
         },
         false},
    };
    for (auto const& c : cases) {
        Json value = valid_journal();
        c.change(value);
        auto journal = read_journal(value);
        ASSERT_TRUE(journal) << c.what;
        auto const validated = validate_journal(*journal);
        if (c.valid) {
            ASSERT_TRUE(validated) << c.what << ": " << validated.error();
            EXPECT_TRUE(json_strict_equal(journal_to_json(*validated), journal_to_json(*journal))) << c.what;
        } else {
            EXPECT_TRUE(testing::is_error(validated, "journal_recovery_required", 409, kGenericErrorMessage))
                << c.what;
        }
        EXPECT_EQ(is_acceptable_journal(value), c.valid) << c.what;
    }
    EXPECT_FALSE(is_acceptable_journal(Json::parse(R"({"operations":[]})")));
}

}  // namespace
}  // namespace zolk::harness
