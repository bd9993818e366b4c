#include "harness/journal/journal_persistence.hpp"

#include <condition_variable>
#include <pthread.h>

#include "async/blocking_work.hpp"
#include "harness/harness.hpp"
#include "harness/harness_errors.hpp"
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

// The journal of the harness's tables. An event whose id is in `held_event_ids` (the store already holds it, and
// a written event never changes) is given by its id alone, so a persist does not copy the whole retained log.
Json journal_snapshot(Harness& harness, std::set<std::uint64_t> const& held_event_ids)
{
    Json operations = Json::array();
    bool recovery_required = false;
    {
        auto state = harness.operations().lock();
        for (auto const& [key, operation] : state->operations)
            operations.push_back(engine_state::operation_to_json(operation));
        recovery_required = state->recovery_required;
    }
    auto registry = harness.threads().journal_tables();
    auto [events, next_event] = harness.events().journal_events(held_event_ids);
    Json model_defaults = object_of(harness.models().defaults());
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

JournalPersistence::JournalPersistence(std::unique_ptr<journal_store::JournalStore> store,
                                       std::chrono::milliseconds interval)
    : m_store(std::move(store)), m_interval(interval)
{
}

JournalPersistence::~JournalPersistence()
{
    // The last holder of the harness may be the persistence thread itself, between two rounds: it cannot join
    // itself, and it ends at its next round, finding the harness gone.
    if (m_thread.joinable() && m_thread.get_id() == std::this_thread::get_id())
        m_thread.detach();
}

Result<void> JournalPersistence::write(Snapshot const& snapshot)
{
    std::lock_guard lock(m_lock);
    m_dirty.store(false);
    auto const held = journal_store::written_event_ids(*m_store);
    auto written = journal_store::write_journal(*m_store, snapshot(held));
    m_revision.fetch_add(1);
    return written;
}

bool JournalPersistence::write_compatibility_copy(std::filesystem::path const& folder, Json const& journal)
{
    return journal_store::write_journal_json(*m_store, folder, journal);
}

void JournalPersistence::mark_dirty(std::weak_ptr<Harness> owner)
{
    m_dirty.store(true);
    std::call_once(m_started, [this, &owner] {
        auto const interval = m_interval;
        m_thread = std::jthread([weak = std::move(owner), interval](std::stop_token stop) {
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
                if (harness->journal().dirty())
                    (void)persist_harness_journal(*harness);
            }
        });
    });
}

Json harness_journal_snapshot(Harness& harness) { return journal_snapshot(harness, {}); }

Result<void> persist_harness_journal(Harness& harness)
{
    auto written = harness.journal().write(
        [&harness](std::set<std::uint64_t> const& held) { return journal_snapshot(harness, held); });
    if (!written) {
        // The store kept its previous content: keep the change pending so the persistence thread tries again
        // even if no later change comes.
        mark_journal_dirty(harness);
        return std::unexpected(journal_storage_error());
    }
    return {};
}

boost::asio::awaitable<Result<void>> persist_journal_off_io(Harness& harness)
{
    co_return co_await async::run_blocking([&harness] { return persist_harness_journal(harness); });
}

void mark_journal_dirty(Harness& harness) { harness.journal().mark_dirty(harness.weak_from_this()); }

void prime_harness_journal(Harness& harness, std::uint64_t applied_event_id)
{
    if (harness.events().raise_next_id(applied_event_id + 1))
        (void)persist_harness_journal(harness);
    (void)harness.journal().write_compatibility_copy(harness.core_dir(), harness_journal_snapshot(harness));
}

}  // namespace zolk::harness
