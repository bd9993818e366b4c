// The one error record of the core. Every fallible operation returns its value or a CoreError; failures of
// databases, files, outside services and validation are turned into this record where they are met.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace zolk {

struct CoreError {
    std::string code;      // lower-case words joined by underscores; clients branch on it
    std::string message;   // a Spanish sentence shown to the person unchanged
    std::uint16_t status;  // the HTTP status the record asks for

    bool operator==(CoreError const&) const = default;
};

// How errors are built. A code is spelled once, with its status and its sentence, in a named helper: the codes
// shared by several modules here, a code of one module in that module's `<module>_errors.hpp`, a code raised by
// several modules in the lowest of them the others may include. Everywhere else a code is reached through its
// helper (or, to compare, its `k…` constant), never written as text; the `error_literals` test enforces it.
//
// The constructors below are for those helpers only; the check refuses them anywhere else.

// Copies both texts.
[[nodiscard]] CoreError core_error(std::string_view code, std::string_view message, std::uint16_t status);
// Same record; kept as its own name for callers holding a message they keep alive themselves.
[[nodiscard]] CoreError core_error_from_string_ref(std::string_view code, std::string const& message,
                                                   std::uint16_t status);
// Takes over a message formatted at run time without copying it.
[[nodiscard]] CoreError core_error_with_message(std::string_view code, std::string&& message,
                                                std::uint16_t status);
// A code that arrives as data from outside: the record of a code with a fixed sentence (the helpers below and a
// few codes raised only from outside), 409; nothing for any other text, so that a mistyped or unknown code cannot
// pass for a known one with the generic sentence. Code that raises a known code calls its helper instead.
[[nodiscard]] std::optional<CoreError> fixed_refusal_of(std::string_view code);
// The refusal of a code without a sentence of its own: the code, the generic sentence, 409. For the errors files,
// like the constructors above: elsewhere a refusal is reached through its code's named helper.
[[nodiscard]] CoreError refusal(std::string_view code);

inline constexpr std::string_view kGenericErrorMessage =
    "No se pudo aplicar esta acción. El trabajo guardado se conserva.";
inline constexpr std::string_view kStorageErrorMessage =
    "No se pudo guardar. Conserva el borrador y consulta el estado antes de repetir.";
inline constexpr std::string_view kIoErrorMessage = "No se pudo acceder al recurso propio de Zolk.";

// The conversions of database and file failures. They keep nothing of the source error on purpose: no
// SQLite result code or errno reaches the person or a log.
inline constexpr std::string_view kStorageError = "storage_error";
inline constexpr std::string_view kIoError = "io_error";
// storage_error, 500, kStorageErrorMessage.
[[nodiscard]] CoreError storage_error();
// storage_error with another sentence and status: the harness's journal answers 409 with the generic sentence,
// always in this one form: `storage_error(kGenericErrorMessage, 409)`.
[[nodiscard]] CoreError storage_error(std::string_view message, std::uint16_t status);
// io_error, 500, kIoErrorMessage.
[[nodiscard]] CoreError io_error();

// Shared codes spelled once.
inline constexpr std::string_view kInvalidInput = "invalid_input";
inline constexpr std::string_view kNotFound = "not_found";
inline constexpr std::string_view kStateConflict = "state_conflict";
inline constexpr std::string_view kStorageBusy = "storage_busy";
inline constexpr std::string_view kStoredDataInvalid = "stored_data_invalid";
inline constexpr std::string_view kNotAvailable = "not_available";
inline constexpr std::string_view kConsentRequired = "consent_required";
inline constexpr std::string_view kStaleConnection = "stale_connection";

// invalid_input: a request that does not fit its contract. It answers 400. A few older refusals answer 409 with
// the generic sentence, and clients already branch on that; they pass the status explicitly, always in this one
// form: `invalid_input(kGenericErrorMessage, 409)`.
[[nodiscard]] CoreError invalid_input(std::string_view message, std::uint16_t status = 400);
// not_found, 404.
[[nodiscard]] CoreError not_found(std::string_view message);
// state_conflict, 409.
[[nodiscard]] CoreError state_conflict(std::string_view message);
// storage_busy, 503, "El almacenamiento requiere recuperar la sesión.".
[[nodiscard]] CoreError storage_busy();
// stored_data_invalid, 500.
[[nodiscard]] CoreError stored_data_invalid(std::string_view message);
// not_available, 503, "Esta acción todavía no está implementada.": an action this build does not carry.
[[nodiscard]] CoreError not_available();
// consent_required: an action only the person may take, asked by someone else. The routes answer 403 with a
// sentence naming the action; the engine sign-in answers 409 with the generic sentence, in this one form:
// `consent_required(kGenericErrorMessage, 409)`.
[[nodiscard]] CoreError consent_required(std::string_view message, std::uint16_t status = 403);
// stale_connection, 409, the generic sentence: the engine connection an answer belonged to is gone.
[[nodiscard]] CoreError stale_connection();

// The codes with a fixed sentence of their own, all 409. fixed_refusal_of gives the same records when one of them
// arrives as data.
inline constexpr std::string_view kAuthRequired = "auth_required";
inline constexpr std::string_view kThreadDenied = "thread_denied";
inline constexpr std::string_view kStaleApproval = "stale_approval";
inline constexpr std::string_view kTurnUnresolved = "turn_unresolved";
inline constexpr std::string_view kOperationMismatch = "operation_mismatch";
inline constexpr std::string_view kWorkspaceUnavailable = "workspace_unavailable";
inline constexpr std::string_view kExecutionPolicyMismatch = "execution_policy_mismatch";
inline constexpr std::string_view kExecutionPolicyUnverified = "execution_policy_unverified";

// auth_required: no account of the person's own is connected.
[[nodiscard]] CoreError auth_required();
// thread_denied: an engine thread that does not belong to the profile, or a thread id that cannot be one.
[[nodiscard]] CoreError thread_denied();
// stale_approval: an approval answered after its request stopped being current.
[[nodiscard]] CoreError stale_approval();
// turn_unresolved: the previous turn is still running or unconfirmed.
[[nodiscard]] CoreError turn_unresolved();
// operation_mismatch: an operation id already used by another send.
[[nodiscard]] CoreError operation_mismatch();
// workspace_unavailable: the chat's folder is gone.
[[nodiscard]] CoreError workspace_unavailable();
// execution_policy_mismatch: the engine did not accept the fixed execution policy.
[[nodiscard]] CoreError execution_policy_mismatch();
// execution_policy_unverified: the engine has not confirmed the execution policy yet.
[[nodiscard]] CoreError execution_policy_unverified();

// Debug form: CoreError { code: "…", message: "…", status: N }. GoogleTest prints through it too.
std::ostream& operator<<(std::ostream&, CoreError const&);
void PrintTo(CoreError const&, std::ostream*);

}  // namespace zolk
