#include "tool_steps/thread_items.hpp"

#include <string>

namespace zolk::tool_steps {

void for_each_turn_item(Json& thread, std::function<void(TurnItem const&)> const& visit)
{
    if (!thread.is_object())
        return;
    auto const turns = thread.find("turns");
    if (turns == thread.end() || !turns->is_array())
        return;
    for (std::size_t index = 0; index < turns->size(); ++index) {
        Json& turn = (*turns)[index];
        if (!turn.is_object())
            continue;
        auto const items = turn.find("items");
        if (items == turn.end() || !items->is_array())
            continue;
        Json const& id = json_member(turn, "id");
        std::string_view const turn_id = id.is_string() ? std::string_view(id.get_ref<std::string const&>()) : "";
        for (auto& item : *items) {
            if (item.is_object())
                visit(TurnItem{.turn_index = index, .turn_id = turn_id, .item = item});
        }
    }
}

}  // namespace zolk::tool_steps
