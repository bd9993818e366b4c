#include "subagents_harness/subagent_listing.hpp"

#include <gtest/gtest.h>

#include "subagent_fixture.hpp"

namespace zolk::subagents_harness {
namespace {

namespace step = zolk::testing::fake_step;

using testing::kRoot;
using testing::spawned_thread;
using zolk::testing::is_error;

struct SubagentListing : testing::SubagentFixture {
    std::string folder;

    void SetUp() override { folder = create_with_root(); }

    // The engine's answer to the page of the pass `archived` asked with `cursor` (null for the first page).
    void page(bool archived, Json cursor, Json answer)
    {
        scenario.rule({.method = "thread/list",
                       .params = Json{{"archived", archived}, {"cursor", std::move(cursor)}},
                       .then = {step::reply(std::move(answer))}});
    }

    Json sub(std::string const& id, std::string const& parent) { return spawned_thread(id, parent, folder); }

    Result<Json> list(std::string root = std::string(kRoot))
    {
        return run(list_subagent_threads(harness, std::move(root)));
    }

    std::vector<std::string> agent_ids(Json const& view)
    {
        std::vector<std::string> ids;
        for (auto const& agent : view["agents"])
            ids.push_back(agent["id"]);
        return ids;
    }
};

TEST_F(SubagentListing, ListsLiveThenArchivedThreadsAndAdoptsAChildListedBeforeItsParent)
{
    page(false, nullptr, {{"data", Json::array({sub("sub-2", "sub-1"), sub("sub-1", std::string(kRoot))})}});
    page(true, nullptr, {{"data", Json::array({sub("sub-3", std::string(kRoot))})}, {"nextCursor", nullptr}});
    connect();

    auto const view = ZOLK_ASSERT_OK(list());
    EXPECT_EQ(agent_ids(view), (std::vector<std::string>{"sub-1", "sub-2", "sub-3"}));
    EXPECT_EQ(view["complete"], true);
    EXPECT_EQ(view["unresolved_count"], 0);
    EXPECT_EQ(view["root_thread_id"], kRoot);
    EXPECT_EQ(view["source"], "codex_native_subagents");
    EXPECT_EQ(record("sub-2")["root"], kRoot);

    auto const requests = sent("thread/list");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(compact_json(requests[0]),
              R"({"ancestorThreadId":"root-1","archived":false,"cursor":null,"limit":100,"sortDirection":"asc",)"
              R"("sortKey":"created_at","sourceKinds":["subAgentThreadSpawn"],"useStateDbOnly":true})");
    EXPECT_EQ(requests[1]["archived"], true);
    // The adoptions were written to the journal.
    EXPECT_EQ(journal_row("subagents", "sub-2"), record("sub-2"));
}

TEST_F(SubagentListing, FollowsCursorsAndCountsThreadsLeftUnadopted)
{
    page(false, nullptr, {{"data", Json::array({sub("sub-1", std::string(kRoot))})}, {"nextCursor", "c1"}});
    page(false, "c1", {{"data", Json::array({sub("sub-x", "stranger"), sub("sub-y", "sub-x")})}});
    page(true, nullptr, {{"data", Json::array()}});
    connect();

    auto const view = ZOLK_ASSERT_OK(list());
    EXPECT_EQ(agent_ids(view), (std::vector<std::string>{"sub-1"}));
    EXPECT_EQ(view["complete"], false);
    EXPECT_EQ(view["unresolved_count"], 2);
    auto const requests = sent("thread/list");
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1]["cursor"], "c1");
    EXPECT_EQ(requests[2]["cursor"], nullptr);
}

TEST_F(SubagentListing, APassThatUsesItsTwentyPagesLeavesTheListingIncomplete)
{
    // Every live page points to one more, and the 20th still does.
    for (int i = 0; i < 20; ++i) {
        Json const cursor = i == 0 ? Json(nullptr) : Json("c" + std::to_string(i));
        Json data = Json::array();
        if (i == 0)
            data.push_back(sub("sub-1", std::string(kRoot)));
        page(false, cursor, {{"data", std::move(data)}, {"nextCursor", "c" + std::to_string(i + 1)}});
    }
    page(true, nullptr, {{"data", Json::array({sub("sub-2", std::string(kRoot))})}});
    connect();

    auto const view = ZOLK_ASSERT_OK(list());
    EXPECT_EQ(agent_ids(view), (std::vector<std::string>{"sub-1", "sub-2"}));
    EXPECT_EQ(view["complete"], false);
    EXPECT_EQ(view["unresolved_count"], 0);
    auto const requests = sent("thread/list");
    ASSERT_EQ(requests.size(), 21u);
    EXPECT_EQ(requests[19]["cursor"], "c19");
    EXPECT_EQ(requests[20]["archived"], true);
}

TEST_F(SubagentListing, ABadPageAbortsTheListingBeforeAnyAdoption)
{
    struct Case {
        char const* name;
        std::vector<std::pair<Json, Json>> live_pages;  // cursor asked -> answer
        char const* code;
    };
    std::vector<Case> const cases{
        {"the same cursor twice",
         {{nullptr, {{"data", Json::array({sub("sub-1", std::string(kRoot))})}, {"nextCursor", "c1"}}},
          {"c1", {{"data", Json::array()}, {"nextCursor", "c1"}}}},
         "subagent_cursor_invalid"},
        {"data that is not a list",
         {{nullptr, {{"data", Json::array({sub("sub-1", std::string(kRoot))})}, {"nextCursor", "c1"}}},
          {"c1", {{"data", Json::object()}}}},
         "subagent_response_invalid"},
        {"an answer without data", {{nullptr, Json(nullptr)}}, "subagent_response_invalid"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        scenario = zolk::testing::FakeEngineScenario(core_dir() / "codex");
        for (auto const& [cursor, answer] : c.live_pages)
            page(false, cursor, answer);
        page(true, nullptr, {{"data", Json::array()}});
        connect();
        EXPECT_TRUE(is_error(list(), c.code, 409, kGenericErrorMessage));
        EXPECT_EQ(subagent_count(), 0u);
        EXPECT_FALSE(journal_row("subagents", "sub-1").has_value());
        run(harness::stop_engine(*harness));
    }
}

TEST_F(SubagentListing, AnEngineRefusalIsPassedOn)
{
    scenario.on("thread/list", {step::error(-32000, "no_active_turn")});
    connect();
    EXPECT_TRUE(is_error(list(), "no_active_turn", 409, "El turno de este chat ya terminó."));
    EXPECT_EQ(sent("thread/list").size(), 1u);
}

TEST_F(SubagentListing, RefusesASubagentOrAForeignThreadAsRootWithoutAskingTheEngine)
{
    seed_working("sub-1", "u1");
    connect();
    EXPECT_TRUE(is_error(list("sub-1"), "subagent_root_required", 409, kGenericErrorMessage));
    EXPECT_TRUE(
        is_error(list("someone-else"), "thread_denied", 409, "Esta conversación no pertenece al perfil de Zolk."));
    EXPECT_TRUE(sent("thread/list").empty());
}

}  // namespace
}  // namespace zolk::subagents_harness
