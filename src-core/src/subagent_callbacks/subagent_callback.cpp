#include "subagent_callbacks/subagent_callback.hpp"

namespace zolk::subagent_callbacks {

namespace {

Json text_or_null(std::optional<std::string> const& text) { return text ? Json(*text) : Json(nullptr); }

}  // namespace

Json subagent_callback_json(SubagentCallback const& callback)
{
    return Json{
        {"id", callback.id},
        {"root_thread_id", callback.root},
        {"parent_thread_id", callback.parent},
        {"child_thread_id", callback.child},
        {"child_turn_id", callback.child_turn},
        {"kind", callback.kind},
        {"state", callback.state},
        {"source", "native_subagent_callback"},
        {"operation_id", text_or_null(callback.operation)},
        {"turn_id", text_or_null(callback.turn)},
        {"human_authorization", false},
    };
}

}  // namespace zolk::subagent_callbacks
