// The bootstrap state: the one object the interface loads to draw its first screen (the chat list with its
// projects and sections, the person's profile and identity, the engine's readiness, the installed version, the
// update state and the what's-new notes).
//
// Reading it also finishes what a restart left open, in a fixed order: the artifact viewer comes back up (tabs
// showing it follow a new port), the engine events the harness buffered are folded into the store, the profile
// and its principal chat are made sure of, imported projects are copied in, and, once the engine runtime is ready,
// subagents of unknown status are asked about again, a due introduction is started and chats a restart left
// "uncertain" are settled. Nothing of the answer is cached; two reads may run side by side.
//
// A read that takes half a second or more leaves one "state.read" line in the debug log with the time spent in
// each phase, so a slow start can be traced to its phase.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "foundation/guarded.hpp"
#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "service/forward.hpp"

namespace zolk::service {

// What the bootstrap keeps for the service's lifetime; the service owns one.
struct BootstrapState {
    // Chats taken for settling while "uncertain". An id enters when the chat is taken, before it is read, so two
    // concurrent reads never settle the same chat; it stays while a settled chat remains "uncertain" (so such a
    // chat is not settled again on every read) and leaves once the chat is no longer "uncertain". A chat whose
    // read or settling failed leaves at once, so a later read tries it again. Held only to test, add or remove.
    Guarded<std::set<std::string, std::less<>>> reconciled_uncertain_chats;
};

// The elapsed time at the end of each measured phase, from the start of the read.
struct BootstrapPhases {
    std::chrono::nanoseconds restore{};  // the artifact viewer brought back
    std::chrono::nanoseconds sync{};     // the engine events folded
    std::chrono::nanoseconds list{};     // the chat list read, imported archives attached
    std::chrono::nanoseconds status{};   // the first engine readiness read
    std::chrono::nanoseconds total{};
};

// The debug-log fields of a slow read (total at least 500 ms): `source` "core", `event` "state.read", `level`
// "info", and whole milliseconds in `ms` (total), `restore_ms`, `sync_ms`, `list_ms`, `status_ms` (each phase's own
// share) and `rest_ms` (after the status read); nothing for a faster read.
[[nodiscard]] std::optional<Json> slow_bootstrap_log_fields(BootstrapPhases const& phases);

// The bootstrap state, its keys in ascending byte order: `attachment_capabilities`, `browser_external_pending`
// (only when true), `chats`, `codex`, `principal_chat_id`, `principal_chat_state`, `profile`, `profile_id`,
// `projects`, `sessions`, `update`, `version`, `whats_new`. While an update is being applied the event fold and the
// work left by a restart are skipped and the answer is still built.
// Errors, each the failing step's own, unchanged (what earlier steps did stays): those of restoring the artifact
// viewer and moving its tabs, the engine event sync, ensure_profile_identity (e.g. principal_chat_unavailable),
// importing projects, listing chats (storage_busy, storage_error), the import archive, read_personalization (e.g.
// stored_data_invalid 500) and the routine chips (e.g. schedule_identity_unavailable 409).
[[nodiscard]] boost::asio::awaitable<Result<Json>> read_bootstrap_state(std::shared_ptr<Service> service,
                                                                        BootstrapState& state);

// Settles, through the turn reconciliation, each chat of `answer`'s `chats` that is "uncertain" with a text
// `thread_id` and not yet taken; logs one "chat.reconcile" line per settled chat; then forgets the taken chats that
// are no longer "uncertain". True when at least one chat was handed to the reconciliation, whatever its outcome.
// Never fails: a chat that cannot be read or settled is left for a later read.
[[nodiscard]] boost::asio::awaitable<bool> reconcile_uncertain_chats(std::shared_ptr<Service> service,
                                                                     BootstrapState& state, Json const& answer);

}  // namespace zolk::service
