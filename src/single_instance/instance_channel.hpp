// Where the single-instance channel of an edition lives: a Unix-domain socket and its lock file in a folder that
// only the current user can enter. The per-user folder keeps users apart, and the socket name keeps editions
// apart; the socket is always a file in that folder, never a name in the abstract namespace, which any local user
// could take first.
#pragma once

#include <filesystem>

#include "foundation/result.hpp"
#include "single_instance/edition_identity.hpp"

namespace zolk::desktop {

struct InstanceChannelPaths {
    std::filesystem::path folder;
    std::filesystem::path socket;  // the listener binds here; a second start connects here
    std::filesystem::path lock;    // held with an exclusive flock by the one listener of the edition
};

// `$XDG_RUNTIME_DIR/com.velmorant.zolk` when that variable holds an absolute path, else a folder of this user in
// the temporary folder named with the user id (`com.velmorant.zolk-<uid>`).
[[nodiscard]] std::filesystem::path default_instance_folder();

// The socket is named `zolk-open-` followed by the edition's ProgId with every `.` made `-`, so the stable
// edition's is `zolk-open-Zolk-URL.sock` and its lock `zolk-open-Zolk-URL.lock`.
[[nodiscard]] InstanceChannelPaths instance_channel_paths(EditionIdentity const& edition,
                                                          std::filesystem::path const& folder);

enum class FolderUse { CreateWhenMissing, MustExist };

// Makes sure `folder` is a real folder (not a link) owned by this user with no access for anyone else, creating it
// with mode 0700 when asked. A folder that exists with other rights or another owner is refused, not repaired:
// something else may already have been placed in it.
// Errors: io_error.
[[nodiscard]] Result<void> check_private_folder(std::filesystem::path const& folder, FolderUse use);

}  // namespace zolk::desktop
