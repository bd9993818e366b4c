#include "subagents_harness/subagent_listing.hpp"

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "foundation/core_error.hpp"
#include "harness/connection/connect_engine.hpp"
#include "harness/connection/engine_request.hpp"
#include "harness/harness.hpp"
#include "harness/journal/journal_persistence.hpp"
#include "harness/turns/turn_state.hpp"
#include "subagents_harness/subagent_views.hpp"
#include "subagents_harness/subagents_harness_errors.hpp"

namespace zolk::subagents_harness {

namespace asio = boost::asio;

namespace {

// Live threads first, then archived ones.
constexpr std::array<bool, 2> kPassArchivedFlags{false, true};

struct Listing {
    std::vector<Json> threads;
    bool complete = true;
};

Json page_params(std::string const& root, bool archived, std::optional<std::string> const& cursor)
{
    return Json{
        {"ancestorThreadId", root},
        {"sourceKinds", Json::array({"subAgentThreadSpawn"})},
        {"archived", archived},
        {"useStateDbOnly", true},
        {"limit", kSubagentListPageSize},
        {"sortKey", "created_at"},
        {"sortDirection", "asc"},
        {"cursor", cursor ? Json(*cursor) : Json(nullptr)},
    };
}

// One pass over the pages of live or archived threads, appending them to the listing.
asio::awaitable<Result<void>> list_pass(harness::Harness& harness, std::string const& root, bool archived,
                                        engine_state::ConnectionId const& generation, Listing& listing)
{
    std::optional<std::string> cursor;
    bool exhausted = false;
    for (int page = 0; page < kSubagentListPageLimit; ++page) {
        Json params = page_params(root, archived, cursor);
        auto answer = co_await harness::engine_request(harness, "thread/list", std::move(params));
        if (!answer)
            co_return std::unexpected(std::move(answer).error());
        if (harness.operations().connection() != generation)
            co_return std::unexpected(stale_connection());
        Json const& data = json_member(*answer, "data");
        if (!data.is_array())
            co_return std::unexpected(subagent_response_invalid());
        listing.threads.insert(listing.threads.end(), data.begin(), data.end());
        auto next = json_string_member(*answer, "nextCursor");
        if (!next) {
            exhausted = true;
            break;
        }
        if (next == cursor)
            co_return std::unexpected(subagent_cursor_invalid());
        cursor = std::move(next);
    }
    listing.complete = listing.complete && exhausted;
    co_return Result<void>{};
}

// Adopts the listed threads, sweeping again while a sweep adopted any; answers how many were left unadopted.
std::size_t adopt_listed(harness::Harness& harness, std::vector<Json> threads)
{
    bool adopted_any = true;
    while (!threads.empty() && adopted_any) {
        auto const before = threads.size();
        std::erase_if(threads, [&](Json const& thread) { return harness.threads().adopt_subagent(thread).has_value(); });
        adopted_any = threads.size() < before;
    }
    return threads.size();
}

}  // namespace

asio::awaitable<Result<Json>> list_subagent_threads(std::shared_ptr<harness::Harness> harness, std::string root)
{
    ZOLK_CO_TRY(harness::check_thread_owner(*harness, root));
    if (harness->threads().is_subagent(root))
        co_return std::unexpected(subagent_root_required());
    auto const guard = co_await harness->threads().listing_lock().lock();

    auto connected = co_await harness::connect_engine(harness);
    if (!connected)
        co_return std::unexpected(std::move(connected).error());
    engine_state::ConnectionId const generation = harness->operations().connection();

    Listing listing;
    for (bool const archived : kPassArchivedFlags) {
        auto pass = co_await list_pass(*harness, root, archived, generation, listing);
        if (!pass)
            co_return std::unexpected(std::move(pass).error());
    }
    auto const unresolved = adopt_listed(*harness, std::move(listing.threads));
    auto adopted = co_await harness::persist_journal_off_io(*harness);
    ZOLK_CO_TRY(adopted);

    Json view = native_subagents_view(*harness, root);
    view["complete"] = listing.complete && unresolved == 0;
    view["unresolved_count"] = unresolved;
    co_return view;
}

}  // namespace zolk::subagents_harness
