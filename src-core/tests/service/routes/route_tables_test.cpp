// The route tables by area: within each kind no two rows take the same path, so that gathering the areas in any
// order matches as the stages' fixed order says; the rows that must win over others are exact paths; and the body
// ceilings that paths set.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/path_text.hpp"
#include "service/routes/api_entry.hpp"
#include "service/routes/route_match.hpp"
#include "service/routes/route_tables.hpp"

namespace zolk::service {
namespace {

bool is_placeholder(std::string_view piece) { return piece.size() >= 2 && piece.front() == '{' && piece.back() == '}'; }

// Whether some path fits both segment forms: as many pieces, and each pair equal or one of them a placeholder.
bool forms_overlap(std::string_view a, std::string_view b)
{
    auto const left = split_request_path(a);
    auto const right = split_request_path(b);
    if (left.size() != right.size())
        return false;
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (!is_placeholder(left[i]) && !is_placeholder(right[i]) && left[i] != right[i])
            return false;
    }
    return true;
}

// A path that a segment or exact form takes: each placeholder filled with "x".
std::string sample_path(std::string_view form)
{
    std::string path;
    bool first = true;
    for (auto const piece : split_request_path(form)) {
        if (!first)
            path += '/';
        first = false;
        path += is_placeholder(piece) ? std::string_view("x") : piece;
    }
    return path;
}

bool overlap(std::string_view a, std::string_view b)
{
    bool const a_prefix = path_form(a) == PathForm::prefix;
    bool const b_prefix = path_form(b) == PathForm::prefix;
    if (a_prefix && b_prefix)
        return form_prefix(a).starts_with(form_prefix(b)) || form_prefix(b).starts_with(form_prefix(a));
    if (a_prefix)
        return beneath_prefix(a, sample_path(b));
    if (b_prefix)
        return beneath_prefix(b, sample_path(a));
    return forms_overlap(a, b);
}

// Checks that no two of the forms take a common path.
void expect_disjoint(std::vector<std::string_view> const& forms, std::string_view kind)
{
    for (std::size_t i = 0; i < forms.size(); ++i) {
        for (std::size_t j = i + 1; j < forms.size(); ++j)
            EXPECT_FALSE(overlap(forms[i], forms[j])) << kind << ": " << forms[i] << " and " << forms[j];
    }
}

TEST(RouteTables, NoTwoRowsOfOneKindTakeTheSamePath)
{
    std::vector<std::string_view> reads;
    std::vector<std::string_view> entries;
    std::vector<std::string_view> routes;
    std::vector<std::string_view> actions;
    std::vector<std::string_view> zones;
    std::set<std::string_view> chat_actions;
    std::set<std::string_view> names;
    for (auto const& area : route_tables().areas()) {
        EXPECT_TRUE(names.insert(area.name).second) << area.name;
        for (auto const& read : area.reads)
            reads.push_back(read.path);
        for (auto const& entry : area.entries)
            entries.push_back(entry.path);
        for (auto const& route : area.routes)
            routes.push_back(route.path);
        for (auto const& action : area.actions)
            actions.insert(actions.end(), action.paths.begin(), action.paths.end());
        for (auto const& zone : area.zones) {
            zones.push_back(zone.path);
            std::vector<std::string_view> inside;
            for (auto const& route : zone.routes) {
                EXPECT_TRUE(route.path.starts_with(std::string(zone.path) + "/")) << route.path;
                inside.push_back(route.path);
            }
            expect_disjoint(inside, zone.path);
        }
        for (auto const& action : area.chat_actions)
            EXPECT_TRUE(chat_actions.insert(action.name).second) << action.name;
    }
    // The one exact read that a segment form also takes: the exact path is tried first and wins.
    std::erase(reads, std::string_view("/api/v2/routines/archived"));
    expect_disjoint(reads, "reads");
    expect_disjoint(entries, "entries");
    expect_disjoint(routes, "routes");
    expect_disjoint(actions, "actions");
    // Nothing the router matches after a zone lies in one.
    for (auto const zone : zones) {
        for (auto const& kind : {reads, routes}) {
            for (auto const path : kind)
                EXPECT_FALSE(path == zone || path.starts_with(std::string(zone) + "/")) << path;
        }
    }
}

TEST(RouteTables, TheBodyCeilingOfAPathIsItsRowsOrItsZones)
{
    struct Case {
        std::string_view path;
        std::optional<std::uint64_t> ceiling;
    } const cases[] = {
        {"/api/v2/attachments", 36'700'160},
        {"/api/v2/attachments/annotation", 36'700'160},
        {"/api/v2/imports/start", 2'097'152},
        {"/api/v2/imports/", 2'097'152},
        {"/api/v2/imports/any/thing", 2'097'152},
        {"/api/v2/memory/user", 4'194'304},
        {"/api/v2/credentials", 25'165'824},
        {"/api/v2/imports", std::nullopt},
        {"/api/v2/attachments/quote", std::nullopt},
        {"/api/v2/chats/c1/send", std::nullopt},
        {"/api/v2/window", std::nullopt},
        {"/api/v2/nothing", std::nullopt},
    };
    for (auto const& c : cases)
        EXPECT_EQ(action_body_ceiling(c.path), c.ceiling) << c.path;
}

TEST(RouteMatch, TellsTheFormOfAPathAndItsId)
{
    EXPECT_EQ(path_form("/api/v2/style"), PathForm::exact);
    EXPECT_EQ(path_form("/api/v2/chats/{chat_id}/artifacts"), PathForm::segments);
    EXPECT_EQ(path_form("{}/{}/{}/attachments/{attachment_id}/remove"), PathForm::segments);
    EXPECT_EQ(path_form("/api/v2/decisions/{*decision_id}"), PathForm::prefix);
    EXPECT_EQ(form_prefix("/api/v2/decisions/{*decision_id}"), "/api/v2/decisions/");

    auto const segments = split_request_path("/api/v2/chats/c1/subagents/t1");
    EXPECT_EQ(first_named_piece("{}/api/v2/chats/{chat_id}/subagents/{thread_id}", segments), "c1");
    EXPECT_EQ(first_named_piece("/api/v2/chats/c1/subagents/t1", segments), "");

    EXPECT_TRUE(id_fits("", 0, 0));
    EXPECT_FALSE(id_fits("", 1, 0));
    EXPECT_TRUE(id_fits(std::string(80, 'a'), 1, 80));
    EXPECT_FALSE(id_fits(std::string(81, 'a'), 1, 80));
    EXPECT_FALSE(id_fits("a/b", 1, 0));
}

}  // namespace
}  // namespace zolk::service
