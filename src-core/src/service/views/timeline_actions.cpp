#include "service/views/timeline_actions.hpp"

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app_store/send_records.hpp"
#include "engine_state/engine_state.hpp"
#include "engine_state/operation.hpp"
#include "harness/harness.hpp"

namespace zolk::service {

namespace {

bool is_text(Json const& value, std::string_view text)
{
    return value.is_string() && value.get_ref<std::string const&>() == text;
}

bool is_nonempty_text(Json const& value) { return value.is_string() && !value.get_ref<std::string const&>().empty(); }

bool is_user_entry(Json const& entry)
{
    return is_text(json_member(entry, "role"), "user") || is_text(json_member(entry, "type"), "userMessage");
}

// Whether the entry belongs to the turn's one operation, and whether it is the store's own copy of the message.
struct EntryMatch {
    bool matched = false;
    bool local_copy = false;
};

EntryMatch match_entry(Json const& entry, std::string_view operation_id, std::size_t user_items_of_turn)
{
    Json const& item_id = json_member(entry, "item_id");
    if (is_text(json_member(entry, "role"), "user") && is_text(json_member(entry, "origin"), "user") &&
        item_id.is_null() && is_text(json_member(entry, "id"), operation_id))
        return {.matched = true, .local_copy = true};
    if (is_text(json_member(entry, "source"), "pending_local") &&
        (is_text(json_member(entry, "operation_id"), operation_id) || is_text(json_member(entry, "id"), operation_id)))
        return {.matched = true};
    return {.matched = item_id.is_string() && user_items_of_turn == 1};
}

using OperationsByTurn = std::map<std::string, std::vector<std::string>, std::less<>>;
using UserItemsByTurn = std::map<std::string, std::set<std::string, std::less<>>, std::less<>>;

void collect_user_items(Json const& entries, UserItemsByTurn& items)
{
    if (!entries.is_array())
        return;
    for (auto const& entry : entries) {
        if (!is_user_entry(entry))
            continue;
        Json const& turn_id = json_member(entry, "turn_id");
        Json const& item_id = json_member(entry, "item_id");
        if (turn_id.is_string() && is_nonempty_text(item_id))
            items[turn_id.get<std::string>()].insert(item_id.get<std::string>());
    }
}

void link_entries(Json& entries, OperationsByTurn const& operations, UserItemsByTurn const& items)
{
    if (!entries.is_array())
        return;
    for (auto& entry : entries) {
        if (!is_user_entry(entry))
            continue;
        Json const& turn_id = json_member(entry, "turn_id");
        if (!turn_id.is_string())
            continue;
        std::string const& turn = turn_id.get_ref<std::string const&>();
        auto const found = operations.find(turn);
        if (found == operations.end() || found->second.size() != 1)
            continue;
        std::string const& operation_id = found->second.front();
        auto const turn_items = items.find(turn);
        auto const match = match_entry(entry, operation_id, turn_items == items.end() ? 0 : turn_items->second.size());
        if (!match.matched)
            continue;
        Json const& client_id = json_member(entry, "client_id");
        if (client_id.is_string() && client_id.get_ref<std::string const&>() != operation_id)
            continue;
        entry["client_id"] = operation_id;
        if (match.local_copy) {
            entry["source"] = "pending_local";
            entry["operation_id"] = operation_id;
        }
    }
}

}  // namespace

void mark_dispatch_state(harness::Harness& harness, Json& view)
{
    if (!view.is_object())
        return;
    Json& actions = view["actions"];
    Json const& thread = json_member(view, "thread_id");
    std::string const thread_id = thread.is_string() ? thread.get<std::string>() : std::string();

    auto state = harness.operations().lock();
    if (!actions.is_array())
        return;
    for (auto& action : actions) {
        if (!action.is_object())
            continue;
        if (app_store::outcome_marks_not_dispatched(action))
            action["not_dispatched"] = true;
        Json const& id = json_member(action, "id");
        if (!id.is_string())
            continue;
        auto const found = state->operations.find(id.get_ref<std::string const&>());
        if (found == state->operations.end())
            continue;
        engine_state::Operation const& operation = found->second;
        if (operation.stop_requested)
            action["stop_requested"] = true;
        if (operation.thread_id == thread_id && operation.state == engine_state::TurnState::failed &&
            !operation.turn_id && is_text(json_member(action, "status"), "failed"))
            action["not_dispatched"] = true;
    }
}

void merge_actions_into_timeline(Json& view)
{
    if (!view.is_object())
        return;
    Json& messages = view["messages"];
    Json& timeline = view["native_timeline"];

    OperationsByTurn operations;
    if (Json const& actions = json_member(view, "actions"); actions.is_array()) {
        for (auto const& action : actions) {
            Json const& turn_id = json_member(action, "turn_id");
            Json const& id = json_member(action, "id");
            if (is_nonempty_text(turn_id) && is_nonempty_text(id))
                operations[turn_id.get<std::string>()].push_back(id.get<std::string>());
        }
    }
    UserItemsByTurn items;
    collect_user_items(messages, items);
    collect_user_items(timeline, items);

    link_entries(messages, operations, items);
    link_entries(timeline, operations, items);
}

}  // namespace zolk::service
