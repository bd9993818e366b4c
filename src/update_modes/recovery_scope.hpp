// The confinement of the update modes: the recovery data they are pointed at must lie inside the program's own
// application-data folder, whatever the command line says.
#pragma once

#include <filesystem>
#include <optional>

namespace zolk::desktop {

// `$XDG_DATA_HOME/com.velmorant.zolk` when that variable holds an absolute path, else
// `$HOME/.local/share/com.velmorant.zolk`; none when neither variable gives an absolute path.
[[nodiscard]] std::optional<std::filesystem::path> application_data_folder();

// True when `recovery_data` is `application_data` or lies beneath it, compared whole component by whole component
// exactly as written (so a sibling whose name merely begins with the same letters does not qualify). A relative
// path never qualifies, and neither does a path holding a `..` component, which could climb back out of the folder
// after passing the comparison.
[[nodiscard]] bool recovery_path_in_scope(std::filesystem::path const& recovery_data,
                                          std::filesystem::path const& application_data);

}  // namespace zolk::desktop
