#include "harness/turns/turn_model.hpp"

#include <optional>
#include <utility>

#include "harness/connection/engine_queries.hpp"
#include "harness/harness.hpp"
#include "harness/journal/journal_persistence.hpp"
#include "harness/accounts/model_account.hpp"
#include "harness/accounts/model_catalog.hpp"
#include "harness/threads/thread_models.hpp"
#include "model_defaults/engine_model_config.hpp"
#include "model_defaults/model_defaults_errors.hpp"
#include "model_family/catalog_resolution.hpp"

namespace zolk::harness {

namespace asio = boost::asio;
using model_defaults::Choice;
using model_defaults::Record;

namespace {

// The thread's role default, refreshed from the model plan: nothing when the thread follows no default, keeps its
// own (preserved), or the account has no known plan. A default that moved is stored and journaled before use, and
// the account and connection it was read for are confirmed again, so a turn never goes out with a default read
// for another account or engine connection.
asio::awaitable<Result<std::optional<Choice>>> refreshed_role_default(Harness& harness, std::string const& thread_id)
{
    auto const record = copy_choice_record(harness, thread_id);
    if (!record || record->preserved)
        co_return std::optional<Choice>();
    if (record->pending)
        co_return std::unexpected(model_defaults::default_model_unconfirmed());

    auto resolved = co_await resolve_account_model(harness, record->role);
    if (!resolved)
        co_return std::unexpected(std::move(resolved).error());
    if (!*resolved)
        co_return std::optional<Choice>();
    ModelBinding const binding = std::move(**resolved);

    if (binding.choice != record->last_applied) {
        // Another task may have changed the entry since the copy; this turn's view of it wins.
        Record updated = *record;
        updated.last_applied = binding.choice;
        store_choice_record(harness, thread_id, updated);
        if (auto persisted = co_await persist_journal_off_io(harness); !persisted)
            co_return std::unexpected(std::move(persisted).error());
    }
    auto confirmed = co_await check_model_account(harness, binding.account_fingerprint, binding.generation);
    if (!confirmed)
        co_return std::unexpected(std::move(confirmed).error());
    co_return std::optional<Choice>(binding.choice);
}

}  // namespace

asio::awaitable<Result<void>> select_turn_model(Harness& harness, std::string thread_id, Json& request)
{
    auto role_default = co_await refreshed_role_default(harness, thread_id);
    if (!role_default)
        co_return std::unexpected(std::move(role_default).error());
    if (*role_default)
        model_defaults::turn_model_overrides(**role_default, request);

    auto const own = thread_model_choice(harness, thread_id);
    if (!own) {
        // The Claude adapter then picks the program's model itself (also beside a role default just written).
        if (engine_name(harness) == "claude")
            request["zolkModel"] = true;
        co_return Result<void>{};
    }
    // Without a catalogue the choice goes out as the person set it; the engine is the judge then.
    Choice chosen = *own;
    auto catalog = co_await fetch_model_catalog(harness);
    if (catalog) {
        // The choice is fitted to the catalogue (its listed model, else the newest of its family) or kept as set.
        if (auto resolved = model_family::resolve_model_choice(*own, *catalog))
            chosen = std::move(*resolved);
    }
    model_defaults::turn_model_overrides(chosen, request);
    co_return Result<void>{};
}

}  // namespace zolk::harness
