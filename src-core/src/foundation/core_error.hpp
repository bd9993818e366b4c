// The one error record of the core. Every fallible operation returns its value or a CoreError; failures of
// databases, files, outside services and validation are turned into this record where they are met.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace zolk {

struct CoreError {
    std::string code;      // lower-case words joined by underscores; clients branch on it
    std::string message;   // a Spanish sentence shown to the person unchanged
    std::uint16_t status;  // the HTTP status the record asks for

    bool operator==(CoreError const&) const = default;
};

// Copies both texts.
[[nodiscard]] CoreError core_error(std::string_view code, std::string_view message, std::uint16_t status);
// Same record; kept as its own name for callers holding a message they keep alive themselves.
[[nodiscard]] CoreError core_error_from_string_ref(std::string_view code, std::string const& message,
                                                   std::uint16_t status);
// Takes over a message formatted at run time without copying it.
[[nodiscard]] CoreError core_error_with_message(std::string_view code, std::string&& message,
                                                std::uint16_t status);
// A code known only at run time: the fixed sentence of a known code, else the generic one; always 409.
[[nodiscard]] CoreError core_error_for_code(std::string_view code);

// The conversions of database and file failures. They keep nothing of the source error on purpose: no
// SQLite result code or errno reaches the person or a log.
[[nodiscard]] CoreError storage_error();
[[nodiscard]] CoreError io_error();

// Shared codes spelled once.
[[nodiscard]] CoreError invalid_input(std::string_view message);
[[nodiscard]] CoreError not_found(std::string_view message);
[[nodiscard]] CoreError state_conflict(std::string_view message);
[[nodiscard]] CoreError storage_busy();
[[nodiscard]] CoreError stored_data_invalid(std::string_view message);

inline constexpr std::string_view kGenericErrorMessage =
    "No se pudo aplicar esta acción. El trabajo guardado se conserva.";
inline constexpr std::string_view kStorageErrorMessage =
    "No se pudo guardar. Conserva el borrador y consulta el estado antes de repetir.";
inline constexpr std::string_view kIoErrorMessage = "No se pudo acceder al recurso propio de Zolk.";

// Debug form: CoreError { code: "…", message: "…", status: N }. GoogleTest prints through it too.
std::ostream& operator<<(std::ostream&, CoreError const&);
void PrintTo(CoreError const&, std::ostream*);

}  // namespace zolk
