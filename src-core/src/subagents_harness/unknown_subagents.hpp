// Subagents whose status the program lost (it stopped while they ran) are asked about again: their roots are
// listed anew through the engine, which files the subagents under them with their current status.
#pragma once

#include <memory>

#include <boost/asio/awaitable.hpp>

namespace zolk::harness {
class Harness;
}

namespace zolk::subagents_harness {

// Lists again, one root after the other in ascending order, every root thread that has a subagent of status
// "unknown". Results and errors are dropped: the next refresh asks again.
[[nodiscard]] boost::asio::awaitable<void> refresh_unknown_subagents(std::shared_ptr<harness::Harness> harness);

}  // namespace zolk::subagents_harness
