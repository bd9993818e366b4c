// The one walk over the turns and items of an engine thread read (`{"turns": [{"id", "items": [...]}, ...]}`),
// shared by everything that fills in what the program recorded beside the engine (the chat tool details here, the
// tool images in the harness's thread read), so they all agree on which turns and items count.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "foundation/json.hpp"

namespace zolk::tool_steps {

struct TurnItem {
    std::size_t turn_index;    // the turn's place in the thread's `turns`
    std::string_view turn_id;  // the turn's `id`; empty when it is not a text
    Json& item;                // an object
};

// Visits, in order, every object item of every object turn that has an `items` list. A thread that is not an
// object, or has no `turns` list, is not visited.
void for_each_turn_item(Json& thread, std::function<void(TurnItem const&)> const& visit);

}  // namespace zolk::tool_steps
