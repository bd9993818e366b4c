#include "claude_engine/cli_management.hpp"

#include <string>

#include "claude_engine/claude_engine_errors.hpp"
#include "engines/engine_choice_file.hpp"

namespace zolk::claude_engine {

Result<Json> install_claude_cli(std::filesystem::path const&) { return std::unexpected(not_available()); }

Result<Json> claude_login_start(std::filesystem::path const&) { return std::unexpected(not_available()); }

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
    ZOLK_TRY(engines::update_engine_file(root, [&](Json& file) { file["auxiliary_model"] = std::string(choice); }));
    return Json{{"applies_on_next_turn", true}, {"auxiliary_model", std::string(choice)}};
}

}  // namespace zolk::claude_engine
