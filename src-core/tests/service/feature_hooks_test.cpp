// The service's decorator lists: the order they run in, the views each decorates, and a failure that ends them.
#include "service/feature_hooks.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boost/asio/any_io_executor.hpp>

#include "service/open_service.hpp"
#include "service_fixture.hpp"

namespace zolk::service {
namespace {

using zolk::testing::is_error;

// A service opened over hooks of the test's own, each decorator noting its name in the record's `ran`.
class FeatureHooksTest : public testing::ServiceFixture {
public:
    std::shared_ptr<Service> open_with(FeatureHooks hooks)
    {
        create();
        return ZOLK_ASSERT_OK(open_service(ServiceOptions{.root = dir.path(),
                                                          .app_db_path = app_db(),
                                                          .harness = harness,
                                                          .blocking_executor = runtime->blocking_executor(),
                                                          .features = std::move(hooks)}));
    }

    static TimelineDecorator noting(std::string name, int order, TimelineViews views)
    {
        return TimelineDecorator{
            .name = name, .order = order, .views = views,
            .decorate = [name](Service&, std::string_view chat_id, Json& record) -> Result<void> {
                record["ran"].push_back(name + ":" + std::string(chat_id));
                return {};
            }};
    }

    static ChatListDecorator noting_list(std::string name, int order)
    {
        return ChatListDecorator{.name = name, .order = order, .decorate = [name](Service&, Json& listing) {
                                     listing["ran"].push_back(name);
                                     return Result<void>();
                                 }};
    }
};

TEST_F(FeatureHooksTest, RunsTheDecoratorsOfEachViewInTheirOrderWhateverOrderTheyCameIn)
{
    constexpr auto chat = TimelineView::chat;
    constexpr auto older = TimelineView::older_page;
    constexpr auto kept = TimelineView::kept_page;
    auto service = open_with(FeatureHooks{
        .timeline = {noting("c", 30, chat | older), noting("a", 10, chat), noting("k", 20, kept),
                     noting("b", 10, chat | older | kept), noting("o", 5, older)},
        .chat_list = {noting_list("second", 2), noting_list("first", 1), noting_list("also_first", 1)}});

    struct Case {
        TimelineView view;
        char const* ran;
    };
    for (auto const& c : {Case{chat, R"(["a:c1","b:c1","c:c1"])"}, Case{older, R"(["o:c1","b:c1","c:c1"])"},
                          Case{kept, R"(["b:c1","k:c1"])"}}) {
        Json record = Json::object();
        ZOLK_ASSERT_OK(decorate_timeline(*service, c.view, "c1", record));
        EXPECT_EQ(compact_json(record["ran"]), c.ran) << "equal orders keep the order they were registered in";
    }
    Json listing = Json::object();
    ZOLK_ASSERT_OK(decorate_chat_list(*service, listing));
    EXPECT_EQ(compact_json(listing["ran"]), R"(["first","also_first","second"])");
}

TEST_F(FeatureHooksTest, TheFirstFailureEndsTheDecorationUnchanged)
{
    auto failing = noting("fails", 20, TimelineView::chat);
    failing.decorate = [](Service&, std::string_view, Json&) -> Result<void> {
        return std::unexpected(core_error("storage_busy", "ocupado", 503));
    };
    auto service = open_with(FeatureHooks{
        .timeline = {noting("before", 10, TimelineView::chat), failing, noting("after", 30, TimelineView::chat)}});
    Json record = Json::object();
    EXPECT_TRUE(
        is_error(decorate_timeline(*service, TimelineView::chat, "c1", record), "storage_busy", 503, "ocupado"));
    EXPECT_EQ(compact_json(record["ran"]), R"(["before:c1"])") << "the decorators after the failure do not run";
}

TEST_F(FeatureHooksTest, AServiceWithoutHooksDecoratesNothingAndHearsOfNoPlace)
{
    auto service = open_with(FeatureHooks{});
    Json record{{"id", "c1"}};
    ZOLK_ASSERT_OK(decorate_timeline(*service, TimelineView::chat, "c1", record));
    Json listing{{"chats", Json::array()}};
    ZOLK_ASSERT_OK(decorate_chat_list(*service, listing));
    EXPECT_EQ(compact_json(record), R"({"id":"c1"})");
    EXPECT_EQ(compact_json(listing), R"({"chats":[]})");
    auto const& location = service->features().location;
    EXPECT_EQ(location.presence_line(dir.path(), 1, "UTC"), std::nullopt);
    EXPECT_EQ(location.changes_line(dir.path(), 1, "UTC"), std::nullopt);
    EXPECT_EQ(location.encargo_place_line(dir.path(), 1), std::nullopt);
}

}  // namespace
}  // namespace zolk::service
