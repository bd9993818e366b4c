#include "service/views/chat_timeline.hpp"

#include <type_traits>


#include "app_store/chat_lists.hpp"
#include "app_store/chats.hpp"
#include "app_store/native_history.hpp"
#include "async/async_mutex.hpp"
#include "async/blocking_work.hpp"
#include "debug_log/debug_log.hpp"
#include "harness/journal/event_log.hpp"
#include "harness/harness.hpp"
#include "harness/turns/turn_state.hpp"
#include "history_store/history_fill.hpp"
#include "history_store/history_pages.hpp"
#include "history_store/history_reads.hpp"
#include "history_store/history_state.hpp"
#include "history_store/thread_bindings.hpp"
#include "service/sync/chat_engine_thread.hpp"
#include "service/views/chat_history_page.hpp"
#include "service/views/chat_live.hpp"
#include "service/sync/engine_event_sync.hpp"
#include "service/feature_hooks.hpp"
#include "service/send/inflight_keys.hpp"
#include "service/service.hpp"
#include "service/service_errors.hpp"
#include "service/views/timeline_actions.hpp"
#include "stream_projection/native_overlay.hpp"
#include "stream_projection/native_timeline.hpp"
#include "update/update_gate.hpp"

namespace zolk::service {

namespace {

using SteadyClock = std::chrono::steady_clock;
using TextSet = std::set<std::string, std::less<>>;

std::int64_t whole_ms(SteadyClock::duration elapsed)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

std::string text_or_empty(Json const& value)
{
    return value.is_string() ? value.get<std::string>() : std::string();
}

Json array_or_empty(Json const& value) { return value.is_array() ? value : Json::array(); }

bool applying_update(Service& service) { return update::update_gate_applying(service.update_gate()); }

// Raises `timeline_cursor` to the harness log's newest event id; never lowers it.
void raise_timeline_cursor(Json& page, std::uint64_t newest)
{
    if (newest > json_unsigned_or_zero(json_member(page, "timeline_cursor")))
        page["timeline_cursor"] = newest;
}

std::uint32_t misses_since(Service& service, std::uint32_t base)
{
    std::uint32_t const now = app_store::app_store_cache_misses(service.store());
    return now > base ? now - base : 0;
}

// The first engine read of a call, kept for the store phase when it is of the same thread.
struct EngineRead {
    std::string thread_id;
    std::uint64_t cursor = 0;
    Result<Json> result;
};

// One slow-path call's working state besides the page.
struct Call {
    std::shared_ptr<Service> service;
    ChatTimelineShared shared;
    TimelinePageRequest request;
    SteadyClock::time_point start;
    std::uint32_t start_misses = 0;
    std::uint64_t entry_cursor = 0;
    bool cacheable = false;
    std::int64_t entry_changes = 0;
    std::string revision_key;
    std::optional<EngineRead> first_read;
    std::optional<CoreError> read_error;
    bool read_without_messages = false;
    std::optional<async::AsyncMutex::Guard> route_guard;

    SteadyClock::duration since_start() const { return SteadyClock::now() - start; }
};

void write_timing_line(Service& service, Json fields)
{
    fields["source"] = "core";
    fields["event"] = "chat.read";
    fields["level"] = "info";
    debug_log::append_debug_log(service.root(), std::move(fields));
}

// The cached page's copy made current: live harness state, dispatch marks, the kept-page decorators (the limit
// wait, the live answer), cursor.
Result<Json> refresh_cached_page(Call& call, Json page)
{
    Service& service = *call.service;
    add_thread_harness_state(service, page);
    mark_dispatch_state(*service.harness(), page);
    ZOLK_TRY(decorate_timeline(service, TimelineView::kept_page, call.request.chat_id, page));
    std::string const thread_id = text_or_empty(json_member(page, "thread_id"));
    raise_timeline_cursor(page, harness::thread_event_cursor(*service.harness(), thread_id).second);
    write_timing_line(service, Json{{"ms", whole_ms(call.since_start())},
                                    {"kept", true},
                                    {"pages", misses_since(service, call.start_misses)}});
    return page;
}

// The stored form of an engine read, with each turn's engine state, written to both stores.
Result<void> store_engine_read(Service& service, std::string_view chat_id, std::string_view thread_id, Json thread,
                               std::uint64_t cursor)
{
    if (Json* turns = thread.is_object() && thread.contains("turns") ? &thread["turns"] : nullptr;
        turns && turns->is_array()) {
        for (auto& turn : *turns)
            if (turn.is_object())
                turn["engine_state"] = json_member(turn, "status");
    }
    ZOLK_TRY(app_store::apply_native_history(service.store(), chat_id, thread_id, thread));
    Json const timeline = array_or_empty(json_member(thread, "timeline"));
    Json const turns = array_or_empty(json_member(thread, "turns"));
    std::vector<Json> const items(timeline.begin(), timeline.end());
    std::vector<Json> const turn_entries(turns.begin(), turns.end());
    return history_store::mark_history_filled(service.store(), chat_id, thread_id, items, turn_entries,
                                              static_cast<std::int64_t>(cursor));
}

// Base phase: the chat record, read without messages when its stored history exists, with live state and marks.
Result<Json> read_base(Call& call)
{
    Service& service = *call.service;
    bool has_row = false;
    if (!applying_update(service)) {
        ZOLK_TRY_ASSIGN(auto row, history_store::read_history_chat_state(service.store(), call.request.chat_id));
        has_row = row.has_value();
    }
    Json page;
    if (has_row) {
        ZOLK_TRY_ASSIGN(page, app_store::read_chat(service.store(), call.request.chat_id));
    } else {
        ZOLK_TRY_ASSIGN(page, app_store::read_chat_with_messages(service.store(), call.request.chat_id));
    }
    call.read_without_messages = has_row;
    add_thread_harness_state(service, page);
    mark_dispatch_state(*service.harness(), page);
    merge_actions_into_timeline(page);
    return page;
}

enum class HistorySource { PendingLocalInput, NativeStreamProjection, Codex };

Result<HistorySource> history_source(Call& call, Json const& page)
{
    Service& service = *call.service;
    if (applying_update(service))
        return HistorySource::PendingLocalInput;
    if (!json_member(page, "thread_id").is_string()) {
        ZOLK_TRY_ASSIGN(auto row, history_store::read_history_chat_state(service.store(), call.request.chat_id));
        if (!row)
            return HistorySource::PendingLocalInput;
    }
    ZOLK_TRY_ASSIGN(auto row, history_store::read_history_chat_state(service.store(), call.request.chat_id));
    return row ? HistorySource::Codex : HistorySource::NativeStreamProjection;
}

// A record read without its messages (its stored history existed in the base phase) that does not get the stored
// history after all takes the application store's messages, as a chat without stored history would show them.
Result<void> fill_store_messages(Call& call, Json& page)
{
    if (!call.read_without_messages)
        return {};
    ZOLK_TRY_ASSIGN(Json full, app_store::read_chat_with_messages(call.service->store(), call.request.chat_id));
    page["messages"] = array_or_empty(json_member(full, "messages"));
    merge_actions_into_timeline(page);
    return {};
}

// Appends the chat's open person's messages that no stored entry of their turn already carries.
Result<void> append_open_user_messages(Service& service, std::string_view chat_id, Json& messages)
{
    ZOLK_TRY_ASSIGN(Json open, app_store::list_open_user_messages(service.store(), chat_id));
    if (!open.is_array())
        return {};
    for (auto& message : open) {
        Json const& turn_id = json_member(message, "turn_id");
        Json const& operation_id = json_member(message, "operation_id");
        bool held = false;
        if (turn_id.is_string()) {
            for (auto const& entry : messages) {
                Json const& client_id = json_member(entry, "client_id");
                if (json_member(entry, "role") == Json("user") && client_id.is_string() &&
                    json_strict_equal(client_id, operation_id) &&
                    json_strict_equal(json_member(entry, "turn_id"), turn_id)) {
                    held = true;
                    break;
                }
            }
        }
        if (!held)
            messages.push_back(std::move(message));
    }
    return {};
}

// The stored history read for the page: exactly the named turns, the newest `turns`, or all of it.
Result<void> serve_stored_history(Call& call, Json& page)
{
    Service& service = *call.service;
    std::string_view const chat_id = call.request.chat_id;
    std::vector<Json> items;
    std::vector<Json> turns;
    if (call.request.turn_ids) {
        ZOLK_TRY_ASSIGN(auto read, history_store::read_history_turns(service.store(), chat_id, *call.request.turn_ids));
        items = std::move(read.items);
        turns = std::move(read.turns);
        if (!read.page.is_null())
            page["history_page"] = std::move(read.page);
    } else if (call.request.turns) {
        ZOLK_TRY_ASSIGN(auto read,
                        history_store::read_history_page(service.store(), chat_id, *call.request.turns, std::nullopt));
        items = std::move(read.items);
        turns = std::move(read.turns);
        if (!read.page.is_null())
            page["history_page"] = std::move(read.page);
    } else {
        ZOLK_TRY_ASSIGN(auto read, history_store::read_full_history(service.store(), chat_id));
        items = std::move(read.items);
        turns = std::move(read.turns);
    }

    Json messages = Json::array();
    for (auto const& item : items) {
        Json const& role = json_member(item, "role");
        if (role == Json("user") || role == Json("assistant"))
            messages.push_back(item);
    }
    Json joined{{"actions", json_member(page, "actions")},
                {"messages", std::move(messages)},
                {"native_timeline", Json(std::move(items))}};
    merge_actions_into_timeline(joined);
    Json merged = array_or_empty(json_member(joined, "messages"));
    ZOLK_TRY(append_open_user_messages(service, chat_id, merged));

    page["messages"] = std::move(merged);
    page["native_turns"] = Json(std::move(turns));
    page["native_timeline"] = std::move(joined["native_timeline"]);
    page["history_source"] = "codex";
    page["history_confirmed"] = true;
    return {};
}

// Store phase after the refill: the revision key for the cache, the history source and the page's history.
Result<void> fill_history(Call& call, Json& page)
{
    Service& service = *call.service;
    if (call.cacheable) {
        ZOLK_TRY_ASSIGN(std::int64_t const changes, app_store::app_store_total_changes(service.store()));
        if (changes != call.entry_changes) {
            ZOLK_TRY_ASSIGN(call.revision_key, chat_revision_key(service, call.request.chat_id, call.entry_cursor));
        }
    }
    ZOLK_TRY_ASSIGN(HistorySource const source, history_source(call, page));
    switch (source) {
    case HistorySource::PendingLocalInput:
        ZOLK_TRY(fill_store_messages(call, page));
        page["history_source"] = "pending_local_input";
        page["history_confirmed"] = false;
        return {};
    case HistorySource::NativeStreamProjection: {
        ZOLK_TRY(fill_store_messages(call, page));
        CoreError const shown = call.read_error ? *call.read_error : history_unavailable();
        page["history_source"] = "native_stream_projection";
        page["history_confirmed"] = false;
        page["history_notice"] = shown.message;
        page["history_error_code"] = shown.code;
        return {};
    }
    case HistorySource::Codex:
        return serve_stored_history(call, page);
    }
    return {};
}

// Leaves out the live entries of stored turns that are not on this page; turns not stored yet stay.
Result<void> drop_events_of_other_stored_turns(Call& call, Json const& page, std::vector<Json>& stale,
                                               std::vector<Json>& current)
{
    TextSet page_turns;
    collect_item_ids(json_member(page, "native_turns"), page_turns);
    TextSet candidates;
    for (auto const* list : {&stale, &current})
        for (auto const& event : *list)
            if (Json const& turn_id = json_member(event, "turn_id");
                turn_id.is_string() && !page_turns.contains(turn_id.get_ref<std::string const&>()))
                candidates.insert(turn_id.get<std::string>());
    if (candidates.empty())
        return {};
    std::vector<std::string> const asked(candidates.begin(), candidates.end());
    ZOLK_TRY_ASSIGN(auto const stored,
                    history_store::history_has_turn(call.service->store(), call.request.chat_id, asked));
    auto const off_page = [&](Json const& event) {
        Json const& turn_id = json_member(event, "turn_id");
        return turn_id.is_string() && stored.contains(turn_id.get_ref<std::string const&>()) &&
               !page_turns.contains(turn_id.get_ref<std::string const&>());
    };
    std::erase_if(stale, off_page);
    std::erase_if(current, off_page);
    return {};
}

struct OverlayOutcome {
    std::size_t events = 0;
};

Result<OverlayOutcome> overlay_live_events(Call& call, Json& page)
{
    Service& service = *call.service;
    std::string const thread_id = text_or_empty(json_member(page, "thread_id"));
    harness::ThreadEvents live = harness::harness_events_for_threads(*service.harness(), thread_id);
    std::string const generation = service.harness()->operations().connection().text();

    auto split = stream_projection::native_turns_for_timeline(page, live.events, generation);
    if ((call.request.turns || call.request.turn_ids) && !live.events.empty())
        ZOLK_TRY(drop_events_of_other_stored_turns(call, page, split.stale, split.current));
    stream_projection::project_native_messages(page, split.stale);
    stream_projection::build_native_timeline(page, split.current);
    if (live.newest_id)
        raise_timeline_cursor(page, *live.newest_id);
    stream_projection::merge_native_into_chat(page, live.live_items);
    return OverlayOutcome{.events = live.events.size()};
}

Result<void> decorate(Service& service, std::string_view chat_id, Json& page)
{
    ZOLK_TRY(drop_superseded_turns(service, chat_id, page));
    return decorate_chat_timeline(service, chat_id, page);
}

void cache_page(Call& call, Json const& page)
{
    TimelinePageCache::Key key{call.request.chat_id, *call.request.turns};
    auto entries = call.shared.cache.entries.lock();
    if (entries->size() >= kTimelinePageCapacity && !entries->contains(key))
        entries->erase(entries->begin());
    (*entries)[std::move(key)] =
        TimelinePageCache::Entry{.revision_key = call.revision_key, .stored_at = SteadyClock::now(), .page = page};
}

// The entry step 5 lookup: a copy of the usable page, if any.
std::optional<Json> cached_page(Call& call)
{
    auto entries = call.shared.cache.entries.lock();
    auto const found = entries->find(TimelinePageCache::Key{call.request.chat_id, *call.request.turns});
    if (found == entries->end() || found->second.revision_key != call.revision_key ||
        SteadyClock::now() - found->second.stored_at >= kTimelinePageLifetime)
        return std::nullopt;
    return found->second.page;
}

// What the call learns before it chooses between the cache and a build.
Result<std::optional<Json>> enter(Call& call)
{
    Service& service = *call.service;
    call.cacheable = call.request.turns.has_value() && !call.request.turn_ids && !applying_update(service) &&
                     !inflight_key_claimed(*service.inflight_keys(), call.request.chat_id);
    ZOLK_TRY_ASSIGN(auto thread, history_store::read_chat_thread_id(service.store(), call.request.chat_id));
    call.entry_cursor = harness::thread_event_cursor(*service.harness(), thread.value_or(std::string())).first;
    if (!call.cacheable)
        return std::optional<Json>();
    ZOLK_TRY_ASSIGN(call.entry_changes, app_store::app_store_total_changes(service.store()));
    ZOLK_TRY_ASSIGN(call.revision_key, chat_revision_key(service, call.request.chat_id, call.entry_cursor));
    return cached_page(call);
}

}  // namespace

std::uint64_t latest_harness_event_id(harness::Harness& harness, std::string_view thread_id)
{
    // The whole log's newest id, which the thread's own lookup answers beside the thread's cursor.
    return harness::thread_event_cursor(harness, thread_id).second;
}

Result<bool> thread_history_needs_read(Service& service, std::string_view chat_id, std::string_view thread_id)
{
    ZOLK_TRY_ASSIGN(auto row, history_store::read_history_chat_state(service.store(), chat_id));
    if (!row || row->thread_id.empty() || row->thread_id != thread_id || row->stale)
        return true;
    return history_store::history_needs_refill(service.store(), chat_id);
}

void collect_item_ids(Json const& entries, std::set<std::string, std::less<>>& ids)
{
    if (!entries.is_array())
        return;
    for (auto const& entry : entries)
        if (Json const& id = json_member(entry, "id"); id.is_string())
            ids.insert(id.get<std::string>());
}

boost::asio::awaitable<Result<Json>> chat_timeline_page(std::shared_ptr<Service> service, ChatTimelineShared shared,
                                                        TimelinePageRequest request)
{
    Call call{.service = service, .shared = shared, .request = std::move(request)};
    call.start = SteadyClock::now();
    call.start_misses = app_store::app_store_cache_misses(service->store());
    std::string const& chat_id = call.request.chat_id;

    auto entered = co_await async::run_blocking([&] { return enter(call); });
    ZOLK_CO_TRY(entered);
    if (*entered) {
        Json cached = std::move(**entered);
        co_return co_await async::run_blocking([&] { return refresh_cached_page(call, std::move(cached)); });
    }

    // Sync: the engine's buffered events folded into the store first, so the record is current.
    auto synced = co_await async::run_blocking([&]() -> Result<void> {
        return applying_update(*service) ? Result<void>() : sync_engine_events(*service);
    });
    ZOLK_CO_TRY(synced);
    auto const sync_stamp = call.since_start();

    // Native: an engine read started before the record is read, when the stored history is already known short.
    auto native_check = co_await async::run_blocking([&]() -> Result<std::optional<std::string>> {
        ZOLK_TRY_ASSIGN(auto thread, history_store::read_chat_thread_id(service->store(), chat_id));
        if (!thread || applying_update(*service))
            return std::optional<std::string>();
        ZOLK_TRY_ASSIGN(bool const needed, thread_history_needs_read(*service, chat_id, *thread));
        return needed ? thread : std::optional<std::string>();
    });
    ZOLK_CO_TRY(native_check);
    if (*native_check) {
        std::uint64_t const cursor = latest_harness_event_id(*service->harness(), **native_check);
        Result<Json> thread = co_await read_chat_engine_thread(service, chat_id, **native_check);
        call.first_read = EngineRead{.thread_id = **native_check, .cursor = cursor, .result = std::move(thread)};
    }
    auto const native_stamp = call.since_start();

    // Lock: a send of this chat being prepared must not interleave with the record's reads.
    if (!applying_update(*service) && inflight_key_claimed(*service->inflight_keys(), chat_id)) {
        async::AsyncMutex::Guard guard = co_await shared.route_lock.lock();
        call.route_guard.emplace(std::move(guard));
    }
    auto const lock_stamp = call.since_start();

    auto based = co_await async::run_blocking([&] { return read_base(call); });
    ZOLK_CO_TRY(based);
    Json page = std::move(*based);
    auto const base_stamp = call.since_start();

    // Store: refill the stored history from the engine when it is short, then serve it or say why not.
    std::string const record_thread = text_or_empty(json_member(page, "thread_id"));
    if (json_member(page, "thread_id").is_string() && !applying_update(*service)) {
        auto needed = co_await async::run_blocking([&] {
            return thread_history_needs_read(*service, chat_id, record_thread);
        });
        ZOLK_CO_TRY(needed);
        if (*needed) {
            std::optional<EngineRead> read;
            if (call.first_read && call.first_read->thread_id == record_thread) {
                read = std::move(call.first_read);
            } else {
                std::uint64_t const cursor = latest_harness_event_id(*service->harness(), record_thread);
                Result<Json> thread = co_await read_chat_engine_thread(service, chat_id, record_thread);
                read = EngineRead{.thread_id = record_thread, .cursor = cursor, .result = std::move(thread)};
            }
            if (read->result) {
                auto stored = co_await async::run_blocking([&] {
                    return store_engine_read(*service, chat_id, record_thread, std::move(*read->result), read->cursor);
                });
                ZOLK_CO_TRY(stored);
            } else {
                call.read_error = read->result.error();
            }
        }
    }

    struct Built {
        Json page;
        Json timing;
    };
    auto built = co_await async::run_blocking([&]() -> Result<Built> {
        ZOLK_TRY(fill_history(call, page));
        auto const store_stamp = call.since_start();
        std::uint32_t const decorate_base = app_store::app_store_cache_misses(service->store());
        call.route_guard.reset();

        ZOLK_TRY_ASSIGN(OverlayOutcome const overlay, overlay_live_events(call, page));
        auto const overlay_stamp = call.since_start();

        ZOLK_TRY(decorate(*service, chat_id, page));
        if (call.cacheable)
            cache_page(call, page);
        auto const final_stamp = call.since_start();
        Json const& timeline = json_member(page, "native_timeline");
        Json timing{{"ms", whole_ms(final_stamp)},
                    {"kept", false},
                    {"sync_ms", whole_ms(sync_stamp)},
                    {"native_ms", whole_ms(native_stamp - sync_stamp)},
                    {"lock_ms", whole_ms(lock_stamp - native_stamp)},
                    {"base_ms", whole_ms(base_stamp - lock_stamp)},
                    {"store_ms", whole_ms(store_stamp - base_stamp)},
                    {"overlay_ms", whole_ms(overlay_stamp - store_stamp)},
                    {"decorate_ms", whole_ms(final_stamp - overlay_stamp)},
                    {"pages", misses_since(*service, call.start_misses)},
                    {"decorate_pages", misses_since(*service, decorate_base)},
                    {"events", overlay.events},
                    {"timeline", timeline.is_array() ? timeline.size() : 0}};
        return Built{.page = std::move(page), .timing = std::move(timing)};
    });
    call.route_guard.reset();
    ZOLK_CO_TRY(built);
    write_timing_line(*service, std::move(built->timing));
    co_return std::move(built->page);
}

}  // namespace zolk::service
