#include "subagent_callbacks_service/callback_timeline.hpp"

#include <set>
#include <string>
#include <string_view>

#include "subagent_callbacks/subagent_callback_store.hpp"

namespace zolk::subagent_callbacks_service {

namespace {

bool is_answer(Json const& item)
{
    return json_text_member(item, "role") == "assistant" || json_text_member(item, "type") == "agentMessage";
}

// Only a list of that name is looked at; a page without one keeps its shape.
void mark_answers(Json& page, std::string_view list, std::set<std::string, std::less<>> const& callback_turns,
                  Json const& provenance)
{
    auto const items = page.find(list);
    if (items == page.end() || !items->is_array())
        return;
    for (Json& item : *items) {
        if (!is_answer(item))
            continue;
        auto const turn_id = json_text_member(item, "turn_id");
        if (!turn_id || !callback_turns.contains(*turn_id))
            continue;
        item["origin"] = "subagent_callback";
        item["provenance"] = provenance;
    }
}

}  // namespace

Result<void> subagent_callback_timeline(subagent_callbacks::SubagentCallbackStore& store, Json& page)
{
    auto const thread_id = json_string_member(page, "thread_id");
    if (!thread_id)
        return {};
    ZOLK_TRY_ASSIGN(auto const callbacks, subagent_callbacks::root_subagent_callbacks(store, *thread_id));

    Json listed = Json::array();
    std::set<std::string, std::less<>> callback_turns;
    for (auto const& callback : callbacks) {
        listed.push_back(subagent_callbacks::subagent_callback_json(callback));
        if (callback.turn)
            callback_turns.insert(*callback.turn);
    }
    page["subagent_callbacks"] = std::move(listed);

    Json provenance = Json::object();
    provenance["source"] = "native_subagent_callback";
    provenance["chat_id"] = json_member(page, "id");
    provenance["human_authorization"] = false;
    mark_answers(page, "messages", callback_turns, provenance);
    mark_answers(page, "native_timeline", callback_turns, provenance);
    return {};
}

}  // namespace zolk::subagent_callbacks_service
