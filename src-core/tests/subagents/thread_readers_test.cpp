#include <gtest/gtest.h>

#include "subagents/subagent_from_thread.hpp"
#include "subagents/subagent_status.hpp"

namespace zolk::subagents {
namespace {

Json spawned_by(Json parent)
{
    return Json{{"source", {{"subAgent", {{"thread_spawn", {{"parent_thread_id", std::move(parent)}}}}}}}};
}

TEST(ThreadReaders, TheSpawnParentMustHaveTheThreadIdShapeAndAgreeWithTheTopLevelOne)
{
    struct Case {
        char const* name;
        Json thread;
        std::optional<std::string> expected;
    };
    auto with_top = [](Json thread, Json top) {
        thread["parentThreadId"] = std::move(top);
        return thread;
    };
    std::vector<Case> const cases{
        {"plain", spawned_by("parent-1"), "parent-1"},
        {"150 bytes", spawned_by(std::string(150, 'p')), std::string(150, 'p')},
        {"151 bytes", spawned_by(std::string(151, 'p')), std::nullopt},
        {"empty", spawned_by(""), std::nullopt},
        {"a dot", spawned_by("p.1"), std::nullopt},
        {"not a text", spawned_by(7), std::nullopt},
        {"null top-level parent is ignored", with_top(spawned_by("p_1"), nullptr), "p_1"},
        {"equal top-level parent", with_top(spawned_by("p_1"), "p_1"), "p_1"},
        {"different top-level parent", with_top(spawned_by("p_1"), "p_2"), std::nullopt},
        {"top-level parent of another type", with_top(spawned_by("p_1"), 1), std::nullopt},
        {"no spawn source", Json{{"parentThreadId", "p_1"}}, std::nullopt},
        {"not an object", Json("p_1"), std::nullopt},
    };
    for (auto const& c : cases)
        EXPECT_EQ(subagent_parent_thread_id(c.thread), c.expected) << c.name;
}

TEST(ThreadReaders, BoundedTextIsUntrimmedNonBlankShortAndFreeOfControlCharacters)
{
    struct Case {
        Json value;
        std::size_t limit;
        std::optional<std::string> expected;
    };
    std::vector<Case> const cases{
        {Json(" Explorador "), 100, " Explorador "},
        {Json("ñandú"), 5, "ñandú"},  // five characters, seven bytes
        {Json("ñandúe"), 5, std::nullopt},
        {Json("   "), 100, std::nullopt},
        {Json("\u3000"), 100, std::nullopt},  // ideographic space only
        {Json(""), 100, std::nullopt},
        {Json("a\tb"), 100, std::nullopt},
        {Json("a\u007fb"), 100, std::nullopt},
        {Json("a\u0085b"), 100, std::nullopt},
        {Json("a\u00a0b"), 100, "a\u00a0b"},
        {Json(5), 100, std::nullopt},
        {Json(nullptr), 100, std::nullopt},
    };
    for (auto const& c : cases)
        EXPECT_EQ(read_bounded_text(c.value, c.limit), c.expected) << c.value;
}

}  // namespace
}  // namespace zolk::subagents
