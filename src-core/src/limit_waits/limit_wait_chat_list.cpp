#include "limit_waits/limit_wait_chat_list.hpp"

#include <set>
#include <string>

#include "limit_waits/limit_wait_attach.hpp"

namespace zolk::limit_waits {

void attach_chats_limit_waits(std::filesystem::path const& core_dir, Json& answer)
{
    if (!answer.is_object() || !answer.contains("chats") || !answer["chats"].is_array())
        return;
    // The file is read once for the whole list; only the few chats that wait are given their record, through the
    // one chat's own attachment so the record has one shape.
    std::set<std::string, std::less<>> waiting;
    for (auto const& wait : load_pending_limit_waits(core_dir))
        if (auto chat_id = json_string_member(wait, "chat_id"))
            waiting.insert(std::move(*chat_id));
    if (waiting.empty())
        return;
    for (auto& chat : answer["chats"]) {
        auto const id = json_text_member(chat, "id");
        if (id && waiting.contains(*id))
            attach_limit_waits(core_dir, chat);
    }
}

}  // namespace zolk::limit_waits
