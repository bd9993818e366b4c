// The chat record with live state: the one object that most answers showing a chat carry. It joins what the
// application store keeps of the chat (its row, messages, activity and newest operations) with what only the
// running harness knows (approval requests waiting for the person, background commands of the chat's thread) and
// with the timeline entries the neighbouring subsystems keep outside the store. Built afresh for each request and
// owned by the caller; nothing here is cached or written, apart from the engine event sync at its start.
//
// Each store read takes the store's lock for that read only and each harness read the harness's state lock, one at
// a time, so a record can mix a store read with a slightly later harness view. The reads are blocking (SQLite, and
// the engine event sync under the service's sync lock): callers run them on the blocking pool.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "service/forward.hpp"

namespace zolk::service {

// The full record: unless an update is being applied, folds the harness's buffered engine events into the store
// first; then the chat with all its messages, `pending_approvals` and `background_tasks` of its thread (empty
// arrays without one), the operations marked and merged into the timeline, and every timeline decoration in its
// fixed order. A failing step ends the read with its error; nothing partial is answered.
// Errors: not_found "Este chat no existe.", storage_error, storage_busy, and those of the engine event sync and of
// every decoration, unchanged.
[[nodiscard]] Result<Json> read_chat_live(Service& service, std::string_view chat_id);

// Sets the record's `pending_approvals` and `background_tasks` from the harness, for the record's `thread_id`
// (both empty without one).
void add_thread_harness_state(Service& service, Json& record);

// Lays what the neighbouring subsystems keep about the chat over its timeline: every timeline decorator of the chat
// view, in the order the composition root registered them (attachments, the introduction, scheduled tasks,
// routines, the live answer, limit waits, restart and background-command notices, the goal, turn failures, subagent
// callbacks, the imported archive, image annotations and the imported history page).
// Errors: those of the neighbours' reads.
[[nodiscard]] Result<void> decorate_chat_timeline(Service& service, std::string_view chat_id, Json& record);

// The send path's short form for a chat with a thread (`thread_id` of `chat`, the object the caller holds): the
// chat without messages, its approvals and background commands and the dispatch marks of its operations, with
// `brief` true; no decoration. A chat without a thread gets the full record instead.
// Errors: as read_chat_live.
[[nodiscard]] Result<Json> chat_live_brief(Service& service, std::string_view chat_id, Json const& chat);

// The chat's store fingerprint, "#" and `event_cursor` in decimal: equal for two reads exactly when neither the
// stored chat (row, operations, messages, activity, history state) nor the cursor changed. A chat that does not
// exist still has a key. Errors: storage_busy, storage_error.
[[nodiscard]] Result<std::string> chat_revision_key(Service& service, std::string_view chat_id,
                                                    std::uint64_t event_cursor);

// Sets `imported_archive` of the chat object to the chat's record in the import archive when the archive holds it
// (detached or not); otherwise leaves the object as it is. Errors: those of the import archive.
[[nodiscard]] Result<void> attach_imported_archive(Service& service, Json& chat);

// attach_imported_archive on every element of the answer's `chats` array (nothing when it is not an array); the
// first failure ends the loop and is answered.
[[nodiscard]] Result<void> attach_imported_archives(Service& service, Json& answer);

}  // namespace zolk::service
