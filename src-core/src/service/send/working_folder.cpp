#include "service/send/working_folder.hpp"

#include <system_error>

#include "path_guard/guard_errors.hpp"

namespace zolk::service {

namespace fs = std::filesystem;

namespace {

// The components of the lexically normal form, without the empty last one a trailing separator leaves.
std::vector<fs::path> components(fs::path const& path)
{
    std::vector<fs::path> parts;
    for (auto const& part : path.lexically_normal())
        parts.push_back(part);
    if (!parts.empty() && parts.back().empty())
        parts.pop_back();
    return parts;
}

bool has_parent_component(fs::path const& path)
{
    for (auto const& part : path) {
        if (part == "..")
            return true;
    }
    return false;
}

// Whether `path` is `root` itself or lies beneath it, component by component.
bool path_is_within(fs::path const& path, fs::path const& root)
{
    auto const inner = components(path);
    auto const outer = components(root);
    if (inner.size() < outer.size())
        return false;
    for (std::size_t i = 0; i < outer.size(); ++i) {
        if (inner[i] != outer[i])
            return false;
    }
    return true;
}

}  // namespace

std::string workspace_folder_name(std::optional<std::string_view> project_id, std::string_view chat_id)
{
    if (project_id)
        return "project-" + std::string(*project_id);
    return std::string(chat_id);
}

std::optional<std::string> project_working_folder(std::optional<Json> const& project)
{
    if (!project)
        return std::nullopt;
    Json const& folder = json_member(*project, "folder_path");
    if (!folder.is_string())
        return std::nullopt;
    std::string const path = folder.get<std::string>();
    Json const& origin = json_member(*project, "objective_origin");
    if (origin.is_string() && origin.get_ref<std::string const&>() == "codex_import") {
        std::error_code error;
        // symlink_status: a link to a folder is not the folder itself.
        if (path.empty() || !fs::is_directory(fs::symlink_status(path, error)))
            return std::nullopt;
    }
    return path;
}

bool path_is_beneath(fs::path const& path, fs::path const& root)
{
    return path_is_within(path, root) && components(path).size() > components(root).size();
}

Result<std::string> make_workspace_folder(fs::path const& data_root, std::string_view name)
{
    fs::path const workspaces = data_root / "workspaces";
    fs::path candidate = fs::path(name);
    if (candidate.is_relative())
        candidate = workspaces / candidate;
    if (has_parent_component(candidate) || !path_is_beneath(candidate, workspaces))
        return std::unexpected(path_guard::workspace_denied());

    std::error_code error;
    // The parent may not exist yet: the part of it that does must already resolve inside the root.
    fs::path const parent = fs::weakly_canonical(candidate.lexically_normal().parent_path(), error);
    if (error || !path_is_within(parent, workspaces))
        return std::unexpected(path_guard::workspace_denied());

    fs::create_directories(candidate, error);
    if (error)
        return std::unexpected(io_error());
    fs::path const made = fs::canonical(candidate, error);
    if (error)
        return std::unexpected(io_error());
    if (!path_is_beneath(made, workspaces))
        return std::unexpected(path_guard::workspace_denied());
    return made.string();
}

}  // namespace zolk::service
