#include "claude_engine/cli_management.hpp"

#include <string>

#include "harness/engine_choice_file.hpp"

namespace zolk::claude_engine {

namespace {

CoreError not_built() { return core_error("not_available", "Esta acción todavía no está implementada.", 503); }

CoreError login_not_running() { return core_error("login_not_running", "Empieza otra vez el inicio de sesión.", 409); }

}  // namespace

Result<Json> install_claude_cli(std::filesystem::path const&) { return std::unexpected(not_built()); }

Result<Json> claude_login_start(std::filesystem::path const&) { return std::unexpected(not_built()); }

Result<Json> claude_login_submit_code(std::filesystem::path const&, std::string_view code)
{
    // The page shows the code as "<code>#<state>"; without the second part the sign-in cannot be completed.
    auto const hash = code.find('#');
    if (hash == std::string_view::npos || hash == 0 || hash + 1 == code.size())
        return std::unexpected(
            invalid_input("Pega el código completo que muestra la página, con su parte después de «#»."));
    return std::unexpected(login_not_running());
}

Result<Json> claude_login_cancel(std::filesystem::path const&) { return Json{{"state", "cancelled"}}; }

Result<Json> claude_login_reopen(std::filesystem::path const&) { return std::unexpected(login_not_running()); }

Result<Json> set_auxiliary_model(std::filesystem::path const& root, std::string_view choice)
{
    if (choice != "claude_code" && choice != "opus")
        return std::unexpected(invalid_input("Opción desconocida para tareas auxiliares."));
    ZOLK_TRY(harness::update_engine_file(root, [&](Json& file) { file["auxiliary_model"] = std::string(choice); }));
    return Json{{"applies_on_next_turn", true}, {"auxiliary_model", std::string(choice)}};
}

}  // namespace zolk::claude_engine
