#include "subagents_harness/subagent_views.hpp"

#include "harness/harness.hpp"
#include "subagents/subagent_record.hpp"

namespace zolk::subagents_harness {

Json native_subagents_view(harness::Harness& harness, std::string_view root)
{
    Json agents = Json::array();
    for (auto const& [id, record] : harness.threads().subagents()) {
        if (record.root == root)
            agents.push_back(subagents::subagent_view(record));
    }
    return Json{{"root_thread_id", root},
                {"agents", std::move(agents)},
                {"source", "codex_native_subagents"},
                {"model_turn_sent", false}};
}

}  // namespace zolk::subagents_harness
