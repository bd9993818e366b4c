// Reading a native subagent's thread for its root chat: the child's turns in the history's own form, read only,
// with the harness's public view of the child. The read also refreshes the child's recorded status from its last
// turn, so a subagent the program lost track of shows what the engine says of it.
#pragma once

#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "foundation/json.hpp"
#include "foundation/result.hpp"

namespace zolk::harness {
class Harness;
}

namespace zolk::subagent_callbacks_service {

// {agent (the child's public view, null when the harness no longer knows it), history (the stored native history
// form of the child thread), read_only true}. Starts the engine when needed; writes the journal when the child's
// thread has turns.
// Errors: thread_denied (the root is not the profile's), subagent_scope_denied (the child is not a recorded
// subagent of the root; both before any engine work), thread_mismatch (the answer names another thread),
// invalid_thread_response, those of connect_engine, engine_request and ThreadRegistry::adopt_subagent, storage_error (the
// journal write).
[[nodiscard]] boost::asio::awaitable<Result<Json>> read_subagent_thread(std::shared_ptr<harness::Harness> harness,
                                                                        std::string root, std::string child);

}  // namespace zolk::subagent_callbacks_service
