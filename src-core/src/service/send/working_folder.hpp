// The folder a chat's new engine thread works in: the imported chat's approved folder, the project's folder, or a
// folder of the chat's own under the `workspaces` folder of the data root. A workspace folder is made only beneath
// that root: every check compares whole path components, never text prefixes, so a sibling such as
// `workspaces-old`, or a link inside the root that leads out of it, never passes for a folder inside it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/json.hpp"
#include "foundation/result.hpp"

namespace zolk::service {

// "project-" and the project id when there is one, else the chat id.
[[nodiscard]] std::string workspace_folder_name(std::optional<std::string_view> project_id, std::string_view chat_id);

// The project's `folder_path` when it is a text; for a project whose `objective_origin` is "codex_import" only
// while that path is an existing folder in its own right (a link to a folder does not count). None otherwise.
[[nodiscard]] std::optional<std::string> project_working_folder(std::optional<Json> const& project);

// Whether `path` lies strictly beneath `root`, comparing the components of both lexically normal forms.
[[nodiscard]] bool path_is_beneath(std::filesystem::path const& path, std::filesystem::path const& root);

// The workspace folder named `name` beneath `data_root`/workspaces, made with its missing parents, as its canonical
// path. `data_root` is canonical. Refused before anything is made when the candidate leaves the workspaces root
// lexically, has a ".." component, or its parent resolves outside the root; refused after the making when the
// made folder resolves outside it (a link planted inside the root).
// Errors: workspace_denied (409, generic sentence), io_error.
[[nodiscard]] Result<std::string> make_workspace_folder(std::filesystem::path const& data_root, std::string_view name);

}  // namespace zolk::service
