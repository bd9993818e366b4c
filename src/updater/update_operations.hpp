// The update operations that the update modes of the executable run: watching an installed update until the new
// version answers, installing a downloaded update, and starting (or only verifying) the stored installer of an
// earlier version. The program does not download or keep installers on this platform yet, so each operation
// answers that no update can be carried out, in the form its caller expects.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "foundation/result.hpp"
#include "platform/unique_fd.hpp"

namespace zolk::desktop {

// Success, or one error text (a code such as "recovery_unavailable").
using UpdateOutcome = std::expected<void, std::string>;

inline constexpr char const* kUpdateUnavailableCode = "recovery_unavailable";

// Fails with "recovery_unavailable".
[[nodiscard]] boost::asio::awaitable<UpdateOutcome> run_update_watch(std::filesystem::path recovery_data,
                                                                     std::string watch_target,
                                                                     std::string watch_previous);

// Takes over the running program's process handle (closed when the operation ends). Fails with
// "recovery_unavailable".
[[nodiscard]] boost::asio::awaitable<UpdateOutcome> run_update_install(std::filesystem::path recovery_data,
                                                                       std::string watch_target,
                                                                       std::string watch_previous,
                                                                       std::optional<platform::UniqueFd> app_process);

// Errors: recovery_unavailable (no stored installer of that version).
[[nodiscard]] Result<void> run_verified_installer(std::filesystem::path const& recovery_data,
                                                  std::string const& version, bool verify_only);

}  // namespace zolk::desktop
