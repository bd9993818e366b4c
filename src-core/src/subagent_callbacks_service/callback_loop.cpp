#include "subagent_callbacks_service/callback_loop.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "app_store/chat_lists.hpp"
#include "app_store/chats.hpp"
#include "app_store/sessions.hpp"
#include "async/blocking_work.hpp"
#include "engine_state/turn_state.hpp"
#include "foundation/core_error.hpp"
#include "harness/harness.hpp"
#include "harness/turns/turn_state.hpp"
#include "subagent_callbacks/subagent_callback_store.hpp"
#include "subagent_callbacks_service/callback_delivery.hpp"
#include "subagent_callbacks_service/callback_service.hpp"
#include "subagent_callbacks_service/subagent_callbacks_service_errors.hpp"
#include "subagents_harness/callback_signal_access.hpp"
#include "update/update_gate.hpp"

namespace zolk::subagent_callbacks_service {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using subagent_callbacks::SubagentCallback;
using subagents::Subagent;
using subagents_harness::SubagentMap;

namespace {

// Without a signed-in account under the confirmed policy every send is refused: there is nothing to do yet.
bool engine_takes_sends(harness::Harness& harness)
{
    auto state = harness.operations().lock();
    return state->connection_ready && state->signed_in && state->policy_verified;
}

// A batch left claimed by a delivery that did not finish: delivered when the harness holds its operation on the same
// root with a turn, otherwise nobody can tell any more.
Result<void> settle_leftover_claims(CallbackService& service, harness::Harness& harness)
{
    auto& store = service.callback_store();
    ZOLK_TRY_ASSIGN(auto const rows, subagent_callbacks::dispatching_subagent_callbacks(store));
    std::set<std::string, std::less<>> settled;
    for (auto const& row : rows) {
        if (!row.operation || !settled.insert(*row.operation).second)
            continue;
        std::optional<std::string> turn_id;
        if (auto operation = harness::find_operation(harness, *row.operation);
            operation && json_text_member(*operation, "thread_id") == row.root)
            turn_id = json_string_member(*operation, "turn_id");
        if (turn_id) {
            ZOLK_TRY(subagent_callbacks::finish_subagent_callbacks(store, *row.operation, "delivered", *turn_id));
        } else {
            ZOLK_TRY(subagent_callbacks::finish_subagent_callbacks(store, *row.operation, "uncertain", std::nullopt));
        }
    }
    return {};
}

// What a pass reads of the engine connection just before its scan: only signals of that moment count.
struct ConnectionMoment {
    std::string generation;
    std::uint64_t account_epoch = 0;
};

bool is_epoch(Json const& value, std::uint64_t epoch)
{
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>() == epoch;
    if (value.is_number_integer()) {
        auto const number = value.get<std::int64_t>();
        return number >= 0 && static_cast<std::uint64_t>(number) == epoch;
    }
    return false;
}

bool of_this_moment(Json const& signal, ConnectionMoment const& moment)
{
    return json_text_member(signal, "generation") == moment.generation &&
           is_epoch(json_member(signal, "account_epoch"), moment.account_epoch);
}

bool receivers_hold(Json const& data, std::string_view thread_id)
{
    Json const& receivers = json_member(data, "receiver_thread_ids");
    if (!receivers.is_array())
        return false;
    for (Json const& receiver : receivers) {
        if (receiver.is_string() && receiver.get_ref<std::string const&>() == thread_id)
            return true;
    }
    return false;
}

std::optional<std::string_view> callback_kind(std::string_view method, Json const& data, Subagent const& subagent)
{
    if (method == "policy/approvalDeclined")
        return "approval";
    if (method == "turn/completed") {
        auto const status = json_text_member(data, "status");
        if (status == "completed")
            return "completion";
        if (status == "failed")
            return "failure";
        return std::nullopt;
    }
    if (method == "item/completed" && json_text_member(data, "type") == "collabToolCall" &&
        json_text_member(json_member(data, "result"), "native_kind") == "interacted" &&
        receivers_hold(data, subagent.parent))
        return "message";
    return std::nullopt;
}

// A callback the scan found in a signal, recorded once the pass knows for whom it works.
struct Finding {
    Subagent const* subagent = nullptr;
    std::string child_turn;
    std::string_view kind;
};

// Everything the scan does with one signal short of recording it: the cancellations it implies, and whether it
// names the current turn of a subagent with a callback kind.
Result<std::optional<Finding>> examine_signal(subagent_callbacks::SubagentCallbackStore& store, Json const& signal,
                                              SubagentMap const& subagents, ConnectionMoment const& moment)
{
    if (!of_this_moment(signal, moment))
        return std::optional<Finding>{};
    auto const method = json_text_member(signal, "method").value_or("");
    std::string const thread_id(json_text_member(signal, "thread_id").value_or(""));
    auto const turn_id = json_text_member(signal, "turn_id").value_or("");
    Json const& data = json_member(signal, "data");

    // A root's own turn was stopped: what its subagents reported before is no longer wanted.
    if (method == "turn/completed" && json_text_member(data, "status") == "interrupted" &&
        !subagents.contains(thread_id))
        ZOLK_TRY(subagent_callbacks::cancel_pending_subagent_callbacks(store, thread_id, std::nullopt));

    auto const found = subagents.find(thread_id);
    if (found == subagents.end())
        return std::optional<Finding>{};
    Subagent const& subagent = found->second;
    auto const kind = callback_kind(method, data, subagent);
    if (subagent.stop_requested) {
        ZOLK_TRY(subagent_callbacks::cancel_pending_subagent_callbacks(store, subagent.root, subagent.id));
        return std::optional<Finding>{};
    }
    if (!subagent.turn_id || *subagent.turn_id != turn_id || !kind)
        return std::optional<Finding>{};
    return std::optional<Finding>(Finding{&subagent, std::string(turn_id), *kind});
}

bool open_operation_on(harness::Harness& harness, std::string_view root)
{
    auto state = harness.operations().lock();
    for (auto const& [key, operation] : state->operations) {
        if (operation.thread_id == root && engine_state::is_open(operation.state))
            return true;
    }
    return false;
}

Json const* chat_of_root(Json const& listing, std::string_view root)
{
    Json const& chats = json_member(listing, "chats");
    if (!chats.is_array())
        return nullptr;
    for (Json const& chat : chats) {
        if (json_text_member(chat, "thread_id") == root)
            return &chat;
    }
    return nullptr;
}

bool belongs_to(SubagentCallback const& row, ScheduleIdentity const& identity)
{
    return row.profile == identity.profile_id && row.account == identity.account_key;
}

// The root's pending rows of this profile and account, in their order, at most one batch.
std::vector<SubagentCallback> select_callback_batch(std::vector<SubagentCallback> const& pending,
                                                    std::string_view root, ScheduleIdentity const& identity)
{
    std::vector<SubagentCallback> batch;
    for (auto const& row : pending) {
        if (row.root != root || !belongs_to(row, identity))
            continue;
        batch.push_back(row);
        if (batch.size() == kCallbackBatchLimit)
            break;
    }
    return batch;
}

// Every child of the batch is still a subagent filed where the callback says, and not being stopped.
bool children_still_filed(std::vector<SubagentCallback> const& batch, SubagentMap const& subagents)
{
    for (auto const& row : batch) {
        auto const found = subagents.find(row.child);
        if (found == subagents.end() || found->second.root != row.root || found->second.parent != row.parent ||
            found->second.stop_requested)
            return false;
    }
    return true;
}

// Whether the root's chat may take a callback turn now: not busy, not in a paused project, no open operation.
Result<bool> chat_is_free(CallbackService& service, harness::Harness& harness, Json const& chat,
                          std::string_view root)
{
    auto const state = json_text_member(chat, "state");
    if (state != "ready" && state != "error")
        return false;
    if (auto const project_id = json_string_member(chat, "project_id")) {
        ZOLK_TRY_ASSIGN(auto const project, app_store::read_project(service.app_store(), *project_id));
        Json const& paused = json_member(project, "paused_by_human");
        if (paused.is_boolean() && paused.get<bool>())
            return false;
    }
    return !open_operation_on(harness, root);
}

// What one pass carries from step to step.
struct PassState {
    SubagentMap subagents;                    // the harness's subagents as the pass started
    std::optional<ScheduleIdentity> identity;  // fetched once, when first needed
};

asio::awaitable<Result<void>> ensure_identity(CallbackService& service, PassState& pass)
{
    if (pass.identity)
        co_return Result<void>{};
    auto fetched = co_await service.schedule_identity();
    ZOLK_CO_TRY(fetched);
    pass.identity = std::move(*fetched);
    co_return Result<void>{};
}

enum class ScanEnd { examined, account_switched };

// Examines every signal above the cursor once: records the callbacks they give, moves the cursor past each, then
// drops from the harness every signal at or below the cursor.
asio::awaitable<Result<ScanEnd>> scan_signals(CallbackService& service, harness::Harness& harness, PassState& pass)
{
    auto& store = service.callback_store();
    auto cursor = co_await async::run_blocking([&store] { return subagent_callbacks::read_callback_cursor(store); });
    ZOLK_CO_TRY(cursor);
    auto const signals = subagents_harness::pending_callback_signals(harness);
    ConnectionMoment const moment{harness.operations().connection().text(), harness.accounts().epoch()};

    for (Json const& signal : signals) {
        auto const id = json_signed_integer(json_member(signal, "id"));
        if (!id || *id <= *cursor)
            continue;
        auto finding =
            co_await async::run_blocking([&] { return examine_signal(store, signal, pass.subagents, moment); });
        ZOLK_CO_TRY(finding);
        if (*finding) {
            auto identified = co_await ensure_identity(service, pass);
            ZOLK_CO_TRY(identified);
            // The account switched while this pass was recording: the next pass reads the new epoch.
            if (harness.accounts().epoch() != moment.account_epoch)
                co_return ScanEnd::account_switched;
            auto const& found = **finding;
            auto recorded = co_await async::run_blocking([&] {
                return subagent_callbacks::record_subagent_callback(store, pass.identity->profile_id,
                                                                    pass.identity->account_key, *found.subagent,
                                                                    found.child_turn, found.kind, *id);
            });
            ZOLK_CO_TRY(recorded);
        }
        auto raised =
            co_await async::run_blocking([&] { return subagent_callbacks::raise_callback_cursor(store, *id); });
        ZOLK_CO_TRY(raised);
    }
    auto cleared = co_await async::run_blocking([&]() -> Result<void> {
        ZOLK_TRY_ASSIGN(auto const examined, subagent_callbacks::read_callback_cursor(store));
        return subagents_harness::clear_callback_signals(harness, examined);
    });
    ZOLK_CO_TRY(cleared);
    co_return ScanEnd::examined;
}

// Walks the pending rows of this pass's account oldest first and hands the batch of the first root that may take
// one to the delivery; roots without a chat, or whose batch names a child no longer filed under it, lose their
// callbacks on the way.
asio::awaitable<Result<void>> deliver_to_first_free_root(CallbackService& service, harness::Harness& harness,
                                                         PassState const& pass,
                                                         std::vector<SubagentCallback> const& pending,
                                                         std::uint64_t gate_mark)
{
    auto& store = service.callback_store();
    ScheduleIdentity const& identity = *pass.identity;
    auto listing =
        co_await async::run_blocking([&] { return app_store::list_chats_projects_sessions(service.app_store()); });
    ZOLK_CO_TRY(listing);
    // The rows of one root all meet the same chat, so a root is decided once per pass.
    std::set<std::string, std::less<>> decided_roots;
    for (auto const& row : pending) {
        if (!belongs_to(row, identity) || !decided_roots.insert(row.root).second)
            continue;
        Json const* listed = chat_of_root(*listing, row.root);
        if (!listed) {
            auto cancelled = co_await async::run_blocking(
                [&] { return subagent_callbacks::cancel_pending_subagent_callbacks(store, row.root, std::nullopt); });
            ZOLK_CO_TRY(cancelled);
            continue;
        }
        auto chat_id = json_string_member(*listed, "id");
        if (!chat_id)
            co_return std::unexpected(callback_chat_missing());
        auto chat = co_await async::run_blocking([&] { return app_store::read_chat(service.app_store(), *chat_id); });
        ZOLK_CO_TRY(chat);
        auto free = co_await async::run_blocking([&] { return chat_is_free(service, harness, *chat, row.root); });
        ZOLK_CO_TRY(free);
        if (!*free)
            continue;
        auto batch = select_callback_batch(pending, row.root, identity);
        if (!children_still_filed(batch, pass.subagents)) {
            auto cancelled = co_await async::run_blocking(
                [&] { return subagent_callbacks::cancel_pending_subagent_callbacks(store, row.root, std::nullopt); });
            ZOLK_CO_TRY(cancelled);
            continue;
        }
        // Whatever the delivery answers, this pass is over; what it left behind is the next pass's to settle. The
        // request is built apart: GCC 12 mishandles a braced temporary inside a co_await expression.
        CallbackDelivery request{.chat_id = std::move(*chat_id),
                                 .chat = std::move(*chat),
                                 .callbacks = std::move(batch),
                                 .account_key = identity.account_key,
                                 .gate_mark = gate_mark};
        (void)co_await deliver_subagent_callbacks(service, std::move(request));
        co_return Result<void>{};
    }
    co_return Result<void>{};
}

// Missed ticks are skipped: the next one is the first of the original schedule still ahead.
std::chrono::steady_clock::time_point following_tick(std::chrono::steady_clock::time_point tick,
                                                     std::chrono::steady_clock::duration period)
{
    auto const now = std::chrono::steady_clock::now();
    period = std::max<std::chrono::steady_clock::duration>(period, std::chrono::milliseconds(1));
    tick += period;
    if (tick <= now)
        tick += ((now - tick) / period + 1) * period;
    return tick;
}

}  // namespace

asio::awaitable<Result<void>> run_callback_pass(CallbackService& service)
{
    auto const sync_guard = co_await service.wait_service_signal();
    if (!sync_guard)
        co_return Result<void>{};
    auto& gate = service.update_gate();
    if (update::update_gate_applying(gate))
        co_return Result<void>{};
    auto const harness = service.harness();
    if (!engine_takes_sends(*harness))
        co_return Result<void>{};
    std::uint64_t const gate_mark = update::update_gate_change_count(gate);
    if (!update::update_gate_applying(gate)) {
        auto synced = co_await service.sync_engine_events();
        ZOLK_CO_TRY(synced);
    }
    auto settled = co_await async::run_blocking([&] { return settle_leftover_claims(service, *harness); });
    ZOLK_CO_TRY(settled);

    PassState pass{.subagents = subagents_harness::subagents_snapshot(*harness)};
    auto scanned = co_await scan_signals(service, *harness, pass);
    ZOLK_CO_TRY(scanned);
    if (*scanned == ScanEnd::account_switched)
        co_return Result<void>{};

    auto pending = co_await async::run_blocking(
        [&service] { return subagent_callbacks::pending_subagent_callbacks(service.callback_store()); });
    ZOLK_CO_TRY(pending);
    if (pending->empty())
        co_return Result<void>{};
    auto identified = co_await ensure_identity(service, pass);
    ZOLK_CO_TRY(identified);
    auto marked = co_await async::run_blocking([&] {
        return subagent_callbacks::mark_callbacks_account_changed(service.callback_store(), pass.identity->profile_id,
                                                                  pass.identity->account_key);
    });
    ZOLK_CO_TRY(marked);
    co_return co_await deliver_to_first_free_root(service, *harness, pass, *pending, gate_mark);
}

asio::awaitable<void> run_subagent_callback_loop(std::weak_ptr<CallbackService> service,
                                                 async::Broadcast<Json>::Subscriber feed, CallbackLoopSettings settings)
{
    asio::steady_timer timer(co_await asio::this_coro::executor);
    auto next_tick = std::chrono::steady_clock::now();
    for (;;) {
        timer.expires_at(next_tick);
        auto woken = co_await (timer.async_wait(asio::as_tuple(asio::use_awaitable)) || feed.receive());
        if (woken.index() == 0) {
            next_tick = following_tick(next_tick, settings.tick);
        } else if (std::holds_alternative<async::Closed>(std::get<1>(woken))) {
            co_return;
        }
        // What piled up is covered by this pass; whatever comes during it wakes the next one. A lag is a wake-up
        // like any other event.
        while (auto item = feed.try_receive()) {
            if (std::holds_alternative<async::Closed>(*item))
                co_return;
        }
        auto const strong = service.lock();
        if (!strong)
            co_return;
        (void)co_await run_callback_pass(*strong);
    }
}

}  // namespace zolk::subagent_callbacks_service
