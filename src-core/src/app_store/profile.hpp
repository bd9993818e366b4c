// The person's profile as key and value rows of `desktop_profile`: the stable profile id, the principal chat (the
// one pinned chat without a project that leads the person's conversation) and the personalization document (the
// assistant's name, the person's context, the welcome and onboarding progress, a few interface settings).
//
// Keys: "profile_id" (a UUID, written once), "principal_chat_id" (a UUID, never replaced here once stored) and
// "personalization" (a JSON object written with its members in byte order of their names). Every operation holds
// the store's lock from its first read to its COMMIT, so settings writes and onboarding steps apply one after the
// other, each on the other's result.
#pragma once

#include "app_store/forward.hpp"
#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "sqlite/forward.hpp"

namespace zolk::browser {
class PrincipalChatSlot;
}

namespace zolk::app_store {

// The stored personalization on a connection whose lock the caller holds: the default document (`name` "Zolk",
// `context` empty, `stage` "context", `completed` false) when none is stored, else whatever JSON value is stored.
// Errors: stored_data_invalid (500) "El registro guardado requiere recuperación; no se sobrescribirá." for a stored
// text that is not JSON, storage_error.
[[nodiscard]] Result<Json> read_personalization_on(sqlite::Database& db);

// The same, taking and releasing the store's lock. Errors: as above, storage_busy.
[[nodiscard]] Result<Json> read_personalization(AppStore& store);

// On a held connection inside the caller's transaction: the number of chats, and the creation of the pinned
// principal chat named `name` with its id stored in the profile. Errors: storage_error.
[[nodiscard]] Result<std::int64_t> count_chats(sqlite::Database& db);
[[nodiscard]] Result<std::string> create_principal_chat(sqlite::Database& db, std::string_view name, double now_secs);

// Settles and answers the profile identity: an object with `profile_id`, `principal_chat_id` (text or null) and
// `principal_chat_state` ("ready", "awaiting_onboarding" or "needs_review"). Creates the profile id on first use;
// adopts the only pinned chat without a project, or creates the principal chat once the onboarding is completed
// in a store without chats. A stored principal chat that no longer fits is reported, never replaced.
// Errors: stored_data_invalid (500) for a stored id that is not a UUID or an unreadable personalization,
// principal_chat_unavailable (409) for a stored principal chat that is missing or has a project, storage_busy,
// storage_error. A failed call stores nothing.
[[nodiscard]] Result<Json> ensure_profile_identity(AppStore& store);

// The person's profile settings, accepted only after the welcome is completed and only with the stage "complete"
// (or none); answers the new personalization. Errors: state_conflict (409) "Termina la bienvenida primero.",
// invalid_input (400) "La bienvenida ya terminó.", and those of `update_profile_settings`.
[[nodiscard]] Result<Json> check_welcome_stage(AppStore& store, Json const& request);

// Applies the members `name`, `context`, `stage`, `orb_color`, `notice_seen`, `agent_access`, `live_answer`,
// `live_answer_offer` and `live_answer_motion` to the stored personalization and answers the new document; other
// stored members stay. Once "never", `live_answer_offer` stays "never".
// Errors: invalid_input (400) for the request's shape and each member's check, state_conflict (409) "Conserva o
// elige tu contexto antes del nombre.", stored_data_invalid (500) for a stored personalization that is not a JSON
// object, storage_busy, storage_error. A refusal writes nothing.
[[nodiscard]] Result<Json> update_profile_settings(AppStore& store, Json const& request);

// Stores the document one onboarding step makes of the stored personalization and answers it.
// `account_connected` tells whether the person's engine account is connected.
// Errors: those of `apply_onboarding_step` (nothing stored), stored_data_invalid, storage_busy, storage_error.
[[nodiscard]] Result<Json> save_personalization(AppStore& store, Json const& request, bool account_connected);

// Refreshes the integrated browser's copy of the principal chat id from `ensure_profile_identity`; any failure,
// or no principal chat yet, clears it. Never fails.
void read_principal_chat_id(AppStore& store, browser::PrincipalChatSlot& slot);

}  // namespace zolk::app_store
