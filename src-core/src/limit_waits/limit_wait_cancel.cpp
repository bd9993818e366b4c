#include "limit_waits/limit_wait_cancel.hpp"

#include <mutex>

#include "foundation/json.hpp"
#include "foundation/json_state_file.hpp"
#include "foundation/state_file.hpp"

namespace zolk::limit_waits {

namespace {

// One read-modify-write of the file at a time in this process.
std::mutex g_file_lock;

}  // namespace

bool is_limit_wait_resumption(std::filesystem::path const& core_dir, std::string_view operation_id)
{
    std::lock_guard lock(g_file_lock);
    auto const root = read_json_object_file(core_dir / "limit-waits.json");
    if (!root)
        return false;
    Json const& resumed = json_member(*root, "resumed");
    if (!resumed.is_array())
        return false;
    for (auto const& id : resumed) {
        if (id.is_string() && id.get_ref<std::string const&>() == operation_id)
            return true;
    }
    return false;
}

Result<void> cancel_limit_wait(std::filesystem::path const& core_dir, std::string_view chat_id)
{
    std::lock_guard lock(g_file_lock);
    auto const path = core_dir / "limit-waits.json";
    auto root = read_json_object_file(path);
    if (!root)
        return {};
    Json& waits = (*root)["waits"];
    if (!waits.is_array())
        return {};
    Json kept = Json::array();
    for (auto& wait : waits) {
        Json const& chat = json_member(wait, "chat_id");
        if (!(chat.is_string() && chat.get_ref<std::string const&>() == chat_id))
            kept.push_back(std::move(wait));
    }
    if (kept.size() == waits.size())
        return {};
    waits = std::move(kept);
    return write_file_atomically(path, root->dump(2), TempName::AppendTmp);
}

}  // namespace zolk::limit_waits
