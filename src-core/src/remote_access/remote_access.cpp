#include "remote_access/remote_access.hpp"

#include "foundation/json_state_file.hpp"
#include "foundation/uuid.hpp"

namespace zolk::remote_access {

std::shared_ptr<RemoteAccess> open_remote_access(std::filesystem::path const& root)
{
    auto remote = std::make_shared<RemoteAccess>();
    auto stored = read_json_object_file(root / ".zolk-runtime" / "core" / "remote.json");
    auto desktop_id = stored ? json_string_member(*stored, "desktop_id") : std::nullopt;
    remote->desktop_id = desktop_id && !desktop_id->empty() ? *desktop_id : new_uuid_v4();
    *remote->settings.lock() = stored ? std::move(*stored) : Json::object();
    return remote;
}

}  // namespace zolk::remote_access
