#include "turn_failures/timeline_merge.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <string>

#include "turn_failures/turn_failure_code.hpp"
#include "turn_failures/turn_failure_file.hpp"

namespace zolk::turn_failures {

namespace {

constexpr std::string_view kItemIdPrefix = "zolk-failure-";

std::set<std::string, std::less<>> visible_turn_ids(Json const& timeline)
{
    std::set<std::string, std::less<>> ids;
    auto const turns = timeline.find("native_turns");
    if (turns == timeline.end() || !turns->is_array())
        return ids;
    for (auto const& turn : *turns) {
        if (auto id = json_string_member(turn, "id"))
            ids.insert(std::move(*id));
    }
    return ids;
}

bool text_member_is(Json const& item, char const* key, std::string_view value)
{
    if (!item.is_object())
        return false;
    auto const member = item.find(key);
    return member != item.end() && member->is_string() && member->get_ref<std::string const&>() == value;
}

// The largest numeric `order` among the items (of one turn, when given), integers and fractions alike.
std::optional<double> largest_order(Json const& items, std::optional<std::string_view> turn_id)
{
    std::optional<double> largest;
    for (auto const& item : items) {
        if (!item.is_object() || (turn_id && !text_member_is(item, "turn_id", *turn_id)))
            continue;
        auto const order = item.find("order");
        if (order == item.end() || !order->is_number())
            continue;
        double const value = order->get<double>();
        if (!largest || value > *largest)
            largest = value;
    }
    return largest;
}

// A whole order is written as an integer (8, not 8.0), like the orders the timeline already holds.
Json order_value(double order)
{
    constexpr double kExactIntegers = 9007199254740992.0;  // 2^53
    if (std::trunc(order) == order && std::fabs(order) < kExactIntegers)
        return static_cast<std::int64_t>(order);
    return order;
}

Json next_order(Json const& items, std::string_view turn_id)
{
    if (auto const last_of_turn = largest_order(items, turn_id))
        return order_value(*last_of_turn + 0.5);
    return order_value(std::max(largest_order(items, std::nullopt).value_or(-1.0), -1.0) + 1.0);
}

Json failure_item(std::string const& item_id, std::string_view turn_id, std::string_view message, Json order)
{
    Json item = Json::object();
    item["item_id"] = item_id;
    item["id"] = item_id;
    item["turn_id"] = std::string(turn_id);
    item["type"] = "agentMessage";
    item["role"] = "assistant";
    item["text"] = std::string(message);
    item["body"] = std::string(message);
    item["phase"] = "final_answer";
    item["status"] = "completed";
    item["order"] = std::move(order);
    return item;
}

}  // namespace

void merge_turn_failures(std::filesystem::path const& folder, Json& timeline)
{
    if (!timeline.is_object())
        return;
    auto const entries = load_turn_failures(folder);
    if (entries.empty())
        return;
    auto const visible = visible_turn_ids(timeline);
    auto const items_it = timeline.find("native_timeline");
    if (items_it == timeline.end() || !items_it->is_array())
        return;
    Json& items = *items_it;

    for (auto const& entry : entries) {
        auto const turn_id = json_string_member(entry, "turn_id");
        auto const code = json_string_member(entry, "code");
        if (!turn_id || !code || !visible.contains(*turn_id))
            continue;
        std::string const item_id = std::string(kItemIdPrefix) + *turn_id;
        bool const shown = std::any_of(items.begin(), items.end(),
                                       [&](Json const& item) { return text_member_is(item, "item_id", item_id); });
        if (shown)
            continue;
        Json order = next_order(items, *turn_id);
        items.push_back(failure_item(item_id, *turn_id, turn_failure_message(*code), std::move(order)));
    }
}

}  // namespace zolk::turn_failures
