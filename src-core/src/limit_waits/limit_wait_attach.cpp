#include "limit_waits/limit_wait_attach.hpp"

#include <string>

#include "foundation/state_file.hpp"

namespace zolk::limit_waits {

Json load_pending_limit_waits(std::filesystem::path const& core_dir)
{
    auto text = read_file_if_present(core_dir / "limit-waits.json");
    if (!text || !*text)
        return Json::array();
    std::optional<Json> root = parse_json(**text);
    if (!root || !root->is_object())
        return Json::array();
    Json const& waits = json_member(*root, "waits");
    return waits.is_array() ? waits : Json::array();
}

void attach_limit_waits(std::filesystem::path const& core_dir, Json& chat)
{
    Json const& id = json_member(chat, "id");
    if (!id.is_string())
        return;
    for (auto const& wait : load_pending_limit_waits(core_dir)) {
        if (!json_strict_equal(json_member(wait, "chat_id"), id))
            continue;
        Json const& reason = json_member(wait, "reason");
        chat["limit_wait"] = Json{{"until", json_member(wait, "resets_at")},
                                  {"turn_id", json_member(wait, "turn_id")},
                                  {"engine", json_member(wait, "engine")},
                                  {"reason", reason.is_string() ? reason : Json("")}};
        return;
    }
}

}  // namespace zolk::limit_waits
