#include "subagents_harness/unknown_subagents.hpp"

#include <string>

#include "harness/harness.hpp"
#include "subagents_harness/subagent_listing.hpp"

namespace zolk::subagents_harness {

boost::asio::awaitable<void> refresh_unknown_subagents(std::shared_ptr<harness::Harness> harness)
{
    for (auto const& root : harness->threads().unknown_subagent_roots()) {
        auto listed = co_await list_subagent_threads(harness, root);
        (void)listed;
    }
}

}  // namespace zolk::subagents_harness
