#include "harness/accounts/model_catalog.hpp"

#include <cstdint>

#include "chat_models/chat_model_choices.hpp"
#include "harness/connection/connect_engine.hpp"
#include "harness/connection/engine_request.hpp"
#include "harness/harness.hpp"
#include "harness/harness_errors.hpp"
#include "harness/accounts/model_account.hpp"
#include "model_defaults/account_fingerprint.hpp"
#include "model_defaults/model_checks.hpp"
#include "model_family/catalog_resolution.hpp"

namespace zolk::harness {

namespace asio = boost::asio;
using model_defaults::Role;

namespace {

// The open listing takes what it gets; the account-bound check must see the whole catalogue, since a model
// missing from a partial one would be reported as unavailable to the account.
enum class Listing : std::uint8_t {
    open,
    account_bound,
};

Json page_params(Listing listing, Json const& cursor)
{
    Json params = Json::object();
    params["includeHidden"] = listing == Listing::account_bound;
    params["limit"] = kModelPageLimit;
    params["cursor"] = cursor;
    return params;
}

// Pages one after the other, each awaited before the next is asked.
asio::awaitable<Result<std::vector<Json>>> page_catalog(Harness& harness, Listing listing)
{
    bool const strict = listing == Listing::account_bound;
    std::vector<Json> entries;
    Json cursor = nullptr;
    for (std::size_t page = 1;; ++page) {
        auto answer = co_await engine_request(harness, "model/list", page_params(listing, cursor));
        if (!answer)
            co_return std::unexpected(answer.error());
        Json const* data = answer->is_object() && answer->contains("data") ? &(*answer)["data"] : nullptr;
        if (data && data->is_array())
            entries.insert(entries.end(), data->begin(), data->end());
        else if (strict)
            co_return std::unexpected(model_catalog_invalid());

        auto next = json_string_member(*answer, "nextCursor");
        if (!next)
            break;
        // An engine that repeats its cursor would be asked the same page forever.
        bool const repeated = cursor.is_string() && cursor.get_ref<std::string const&>() == *next;
        if (repeated || page >= kMaxModelPages) {
            if (strict)
                co_return std::unexpected(model_catalog_incomplete());
            break;
        }
        cursor = std::move(*next);
    }
    co_return model_family::drop_superseded_models(entries);
}

}  // namespace

asio::awaitable<Result<std::vector<Json>>> list_models(std::shared_ptr<Harness> harness)
{
    auto connected = co_await connect_engine(harness);
    if (!connected)
        co_return std::unexpected(connected.error());
    co_return co_await fetch_model_catalog(*harness);
}

asio::awaitable<Result<std::vector<Json>>> fetch_model_catalog(Harness& harness)
{
    co_return co_await page_catalog(harness, Listing::open);
}

asio::awaitable<Result<std::optional<ModelBinding>>> resolve_account_model(Harness& harness, Role role)
{
    engine_state::ConnectionId const generation = harness.operations().connection();
    auto account = co_await read_engine_account(harness);
    if (!account)
        co_return std::unexpected(account.error());
    auto const plan = model_defaults::account_plan_tier(*account);
    if (!plan)
        co_return std::optional<ModelBinding>();
    (void)note_account_plan(harness, *account, *plan);
    std::string const engine = harness.connection().engine();
    auto const stored = chat_models::read_role_default(harness.root(), engine, role);

    auto catalog = co_await page_catalog(harness, Listing::account_bound);
    if (!catalog)
        co_return std::unexpected(catalog.error());
    auto choice = model_family::resolve_role_model(stored, *plan, role, *catalog);
    if (auto supported = model_defaults::check_default_model_supported(*catalog, choice); !supported)
        co_return std::unexpected(supported.error());
    co_return ModelBinding{std::move(choice), model_defaults::account_fingerprint(*account), generation};
}

}  // namespace zolk::harness
