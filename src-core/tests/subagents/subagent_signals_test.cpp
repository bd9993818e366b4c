#include "subagents/subagent_signals.hpp"

#include <gtest/gtest.h>

#include "subagents/subagent_record.hpp"

namespace zolk::subagents {
namespace {

Json event(std::int64_t id, Json method, Json thread_id, Json turn_id, Json data)
{
    return Json{{"id", id},
                {"method", std::move(method)},
                {"thread_id", std::move(thread_id)},
                {"turn_id", std::move(turn_id)},
                {"data", std::move(data)},
                {"visibility", "public"}};
}

Json interacted(Json receivers)
{
    return Json{{"type", "collabToolCall"},
                {"receiver_thread_ids", std::move(receivers)},
                {"result", {{"native_kind", "interacted"}, {"source", "codex_native_subagents"}}}};
}

TEST(CallbackSignalKey, EachKindOfOutcomeHasOneKey)
{
    Subagent const sub{.id = "sub-1", .parent = "root-1", .root = "root-1", .name = "A", .status = "working",
                       .turn_id = "u1"};
    struct Case {
        char const* name;
        Json event;
        std::optional<std::string> key;  // none: no signal
    };
    Json const completed = {{"status", "completed"}};
    Json const interrupted = {{"status", "interrupted"}};
    std::vector<Case> const cases{
        {"subagent turn completed", event(1, "turn/completed", "sub-1", "u1", completed), "sub-1:u1:terminal"},
        {"subagent turn failed", event(2, "turn/completed", "sub-1", "u2", {{"status", "failed"}}),
         "sub-1:u2:terminal"},
        {"subagent turn interrupted", event(3, "turn/completed", "sub-1", "u3", interrupted), "sub-1:u3:terminal"},
        {"root turn interrupted", event(4, "turn/completed", "root-1", "r1", interrupted), "root-1:r1:cancel"},
        {"root turn completed", event(5, "turn/completed", "root-1", "r2", completed), std::nullopt},
        {"subagent approval declined",
         event(6, "policy/approvalDeclined", "sub-1", "u1", {{"type", "policyBoundary"}, {"status", "declined"}}),
         "sub-1:u1:approval"},
        {"root approval declined", event(7, "policy/approvalDeclined", "root-1", "r1", Json::object()), std::nullopt},
        {"message to the parent", event(8, "item/completed", "sub-1", "u1", interacted({"x", "root-1"})),
         "sub-1:u1:message"},
        {"message to another thread", event(9, "item/completed", "sub-1", "u4", interacted({"x"})), std::nullopt},
        {"message started, not completed", event(10, "item/started", "sub-1", "u5", interacted({"root-1"})),
         std::nullopt},
        {"root's item to the parent name", event(11, "item/completed", "root-1", "r3", interacted({"root-1"})),
         std::nullopt},
        {"no turn id", event(12, "turn/completed", "sub-1", nullptr, completed), std::nullopt},
        {"empty turn id", event(13, "turn/completed", "sub-1", "", completed), std::nullopt},
        {"thread id not a text", event(14, "turn/completed", 5, "u6", interrupted), ":u6:cancel"},
        {"method not a text", event(15, 3, "sub-1", "u7", interrupted), std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The caller passes the record of the event's thread when that thread is a subagent.
        bool const of_subagent = c.event["thread_id"] == "sub-1";
        EXPECT_EQ(callback_signal_key(c.event, of_subagent ? &sub : nullptr), c.key);
    }
}

}  // namespace
}  // namespace zolk::subagents
