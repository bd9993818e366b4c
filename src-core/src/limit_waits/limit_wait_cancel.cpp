#include "limit_waits/limit_wait_cancel.hpp"

#include <mutex>

#include "foundation/json.hpp"
#include "foundation/state_file.hpp"

namespace zolk::limit_waits {

namespace {

// One read-modify-write of the file at a time in this process.
std::mutex g_file_lock;

std::optional<Json> read_file_object(std::filesystem::path const& path)
{
    auto text = read_file_if_present(path);
    if (!text || !*text)
        return std::nullopt;
    auto parsed = parse_json(**text);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    return parsed;
}

}  // namespace

bool is_limit_wait_resumption(std::filesystem::path const& core_dir, std::string_view operation_id)
{
    std::lock_guard lock(g_file_lock);
    auto const root = read_file_object(core_dir / "limit-waits.json");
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
    auto root = read_file_object(path);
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
