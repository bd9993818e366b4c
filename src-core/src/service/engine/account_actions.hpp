// The person's engine accounts as the settings change them: the registry accounts.json of the core state folder
// holds, per engine, its sign-ins and the active one, whether work may move to another sign-in at a usage limit
// (`auto_switch`), and for all engines whether a turn stopped by a limit waits for the reset (`limits.wait`).
//
// This least form changes the two switches. The actions that add, activate, sign in, remove or sign again an
// account need per-account engine homes and sign-ins that are not built yet: after their checks they answer
// "not available", never a success.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "service/forward.hpp"

namespace zolk::service {

// Runs one accounts action of the body (`action`, `engine`, `id`, `code`, `on`, `method`, `key`; the caller has
// checked the contract). "limits" with `id` "wait" sets the wait switch from `on` (true only when it is the JSON
// true) and answers {limits: {wait}}. Every other action names an engine; "auto_switch" sets that engine's switch
// from `on` and answers the engine's accounts {accounts: [{id}], active, auto_switch, engine}.
// Errors: invalid_input (400) "Opción desconocida." (limits without id "wait"), "Falta un campo válido." (no text
// `engine`, or no text `id` where one is needed), "Motor desconocido.", "Acción desconocida.", "En Codex, añade la
// cuenta otra vez." (relogin of a Codex account); account_unknown (404) "Esa cuenta ya no está en Zolk.";
// stored_data_invalid (500) when accounts.json holds something other than a JSON object (it is not overwritten);
// io_error; not_available (503) for "add", "use", "code", "cancel", "reopen", "remove" and "relogin".
[[nodiscard]] boost::asio::awaitable<Result<Json>> handle_accounts_action(Service& service, Json const& body);

}  // namespace zolk::service
