#include "service/views/chat_history_page.hpp"

#include <set>
#include <string>
#include <utility>

#include "app_store/chats.hpp"
#include "history_store/history_pages.hpp"
#include "history_store/superseded_turns.hpp"
#include "service/feature_hooks.hpp"
#include "service/service.hpp"
#include "service/views/timeline_actions.hpp"

namespace zolk::service {

namespace {

using TurnSet = std::set<std::string, std::less<>>;

bool is_text_in(Json const& value, TurnSet const& texts)
{
    return value.is_string() && texts.contains(value.get_ref<std::string const&>());
}

void remove_where(Json& answer, std::string_view key, std::string_view member, TurnSet const& turns)
{
    auto const found = answer.find(key);
    if (found == answer.end() || !found->is_array())
        return;
    Json kept = Json::array();
    for (auto& element : *found) {
        if (!is_text_in(json_member(element, member), turns))
            kept.push_back(std::move(element));
    }
    *found = std::move(kept);
}

Json person_and_agent_entries(std::vector<Json> const& items)
{
    Json messages = Json::array();
    for (auto const& item : items) {
        Json const& role = json_member(item, "role");
        if (role == "user" || role == "assistant")
            messages.push_back(item);
    }
    return messages;
}

}  // namespace

Result<Json> chat_history_page(Service& service, std::string_view chat_id, std::uint64_t turns,
                               std::string_view before)
{
    ZOLK_TRY_ASSIGN(Json record, app_store::read_chat(service.store(), chat_id));
    ZOLK_TRY_ASSIGN(auto page, history_store::read_history_page(service.store(), chat_id, turns, before));

    // The merge needs the operations beside the page's entries; the record keeps its own `actions` untouched.
    Json view{{"actions", json_member(record, "actions")},
              {"messages", person_and_agent_entries(page.items)},
              {"native_timeline", Json(std::move(page.items))}};
    merge_actions_into_timeline(view);
    record["messages"] = std::move(view["messages"]);
    record["native_timeline"] = std::move(view["native_timeline"]);
    record["native_turns"] = Json(std::move(page.turns));
    record["history_page"] = std::move(page.page);
    record["older_page"] = true;
    record["history_source"] = "codex";
    record["history_confirmed"] = true;
    for (auto const* key : {"timeline_cursor", "event_cursor", "native_activity", "activity"})
        record.erase(key);

    ZOLK_TRY(drop_superseded_turns(service, chat_id, record));
    ZOLK_TRY(decorate_timeline(service, TimelineView::older_page, chat_id, record));
    return record;
}

Result<void> drop_superseded_turns(Service& service, std::string_view chat_id, Json& answer)
{
    ZOLK_TRY_ASSIGN(auto superseded, history_store::list_superseded_turns(service.store(), chat_id));
    if (!superseded.turn_ids.empty() && answer.is_object()) {
        TurnSet const turns(superseded.turn_ids.begin(), superseded.turn_ids.end());
        for (auto const* key : {"messages", "native_timeline", "actions"})
            remove_where(answer, key, "turn_id", turns);
        remove_where(answer, "native_turns", "id", turns);
    }
    answer["superseded_turns"] = Json(std::move(superseded.turn_ids));
    answer["edited_operations"] = Json(std::move(superseded.operation_ids));
    return {};
}

}  // namespace zolk::service
