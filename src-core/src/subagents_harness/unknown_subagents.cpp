#include "subagents_harness/unknown_subagents.hpp"

#include <set>
#include <string>

#include "harness/harness.hpp"
#include "subagents_harness/subagent_listing.hpp"

namespace zolk::subagents_harness {

boost::asio::awaitable<void> refresh_unknown_subagents(std::shared_ptr<harness::Harness> harness)
{
    std::set<std::string> roots;  // ascending byte order, each once
    {
        auto const subagents = harness->subagents.lock();
        for (auto const& [thread_id, record] : *subagents) {
            auto const status = json_text_member(record, "status");
            auto root = json_string_member(record, "root");
            if (status == "unknown" && root)
                roots.insert(std::move(*root));
        }
    }
    for (auto const& root : roots) {
        auto listed = co_await list_subagent_threads(harness, root);
        (void)listed;
    }
}

}  // namespace zolk::subagents_harness
