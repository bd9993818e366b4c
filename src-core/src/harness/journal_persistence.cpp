#include "harness/journal_persistence.hpp"

#include <condition_variable>
#include <pthread.h>

#include "harness/harness.hpp"
#include "journal_store/journal_store.hpp"

namespace zolk::harness {

namespace {

template <class Map>
Json object_of(Map const& map)
{
    Json object = Json::object();
    for (auto const& [key, value] : map)
        object[key] = value;
    return object;
}

CoreError journal_storage_error() { return core_error("storage_error", kGenericErrorMessage, 409); }

// The journal of the harness's tables. An event whose id is in `held_event_ids` (the store already holds it, and
// a written event never changes) is given by its id alone, so a persist does not copy the whole retained log.
Json journal_snapshot(Harness& harness, std::set<std::uint64_t> const& held_event_ids)
{
    Json operations = Json::array();
    bool recovery_required = false;
    {
        auto state = harness.state.lock();
        for (auto const& [key, operation] : state->operations)
            operations.push_back(engine_state::operation_to_json(operation));
        recovery_required = state->recovery_required;
    }
    auto registry = harness.threads().journal_tables();
    auto [events, next_event] = harness.events().journal_events(held_event_ids);
    Json model_defaults = object_of(*harness.model_defaults.lock());
    return Json{
        {"operations", std::move(operations)},
        {"threads", std::move(registry.threads)},
        {"events", std::move(events)},
        {"model_defaults", std::move(model_defaults)},
        {"subagents", std::move(registry.subagents)},
        {"callback_signals", std::move(registry.callback_signals)},
        {"next_event", next_event},
        {"recovery_required", recovery_required},
    };
}

}  // namespace

Json harness_journal_snapshot(Harness& harness) { return journal_snapshot(harness, {}); }

Result<void> persist_harness_journal(Harness& harness)
{
    bool failed = false;
    {
        std::lock_guard lock(harness.journal_lock);
        harness.journal_dirty.store(false);
        harness.journal_revision.fetch_add(1);
        auto const held = journal_store::written_event_ids(*harness.journal_store);
        auto written = journal_store::write_journal(*harness.journal_store, journal_snapshot(harness, held));
        failed = !written.has_value();
    }
    if (failed) {
        // The store kept its previous content: keep the change pending so the persistence thread tries again
        // even if no later change comes.
        mark_journal_dirty(harness);
        return std::unexpected(journal_storage_error());
    }
    return {};
}

void mark_journal_dirty(Harness& harness)
{
    harness.journal_dirty.store(true);
    harness.start_persistence_thread();
}

void Harness::start_persistence_thread()
{
    std::call_once(m_persistence_started, [this] {
        std::weak_ptr<Harness> weak = weak_from_this();
        auto const interval = settings.persist_interval;
        m_persistence_thread = std::jthread([weak, interval](std::stop_token stop) {
            ::pthread_setname_np(::pthread_self(), "zolk-journal");
            std::mutex mutex;
            std::condition_variable_any wake;
            for (;;) {
                {
                    std::unique_lock lock(mutex);
                    if (wake.wait_for(lock, stop, interval, [] { return false; }) || stop.stop_requested())
                        return;
                }
                auto harness = weak.lock();
                if (!harness)
                    return;
                if (harness->journal_dirty.load())
                    (void)persist_harness_journal(*harness);
            }
        });
    });
}

void prime_harness_journal(Harness& harness, std::uint64_t applied_event_id)
{
    if (harness.events().raise_next_id(applied_event_id + 1))
        (void)persist_harness_journal(harness);
    (void)journal_store::write_journal_json(*harness.journal_store, harness.core_dir, harness_journal_snapshot(harness));
}

}  // namespace zolk::harness
