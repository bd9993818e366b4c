#include "service/views/chat_live.hpp"

#include <string>

#include "app_store/chat_lists.hpp"
#include "app_store/chats.hpp"
#include "harness/harness.hpp"
#include "harness/turns/turn_state.hpp"
#include "import/imported_chats.hpp"
#include "service/sync/engine_event_sync.hpp"
#include "service/feature_hooks.hpp"
#include "service/service.hpp"
#include "service/views/timeline_actions.hpp"
#include "update/update_gate.hpp"

namespace zolk::service {

namespace {

// While an update is being applied the store must stay still, so the record shows it without the newest events.
Result<void> sync_unless_updating(Service& service)
{
    if (update::update_gate_applying(service.update_gate()))
        return {};
    return sync_engine_events(service);
}

std::string thread_of(Json const& record)
{
    Json const& thread = json_member(record, "thread_id");
    return thread.is_string() ? thread.get<std::string>() : std::string();
}


}  // namespace

void add_thread_harness_state(Service& service, Json& record)
{
    std::string const thread_id = thread_of(record);
    Json approvals = Json::array();
    Json commands = Json::array();
    if (!thread_id.empty()) {
        for (auto& approval : harness::thread_pending_approvals(*service.harness(), thread_id))
            approvals.push_back(std::move(approval));
        for (auto& command : harness::thread_background_commands(*service.harness(), thread_id))
            commands.push_back(std::move(command));
    }
    record["pending_approvals"] = std::move(approvals);
    record["background_tasks"] = std::move(commands);
}

Result<Json> read_chat_live(Service& service, std::string_view chat_id)
{
    ZOLK_TRY(sync_unless_updating(service));
    ZOLK_TRY_ASSIGN(Json record, app_store::read_chat_with_messages(service.store(), chat_id));
    add_thread_harness_state(service, record);
    mark_dispatch_state(*service.harness(), record);
    merge_actions_into_timeline(record);
    ZOLK_TRY(decorate_chat_timeline(service, chat_id, record));
    return record;
}

Result<void> decorate_chat_timeline(Service& service, std::string_view chat_id, Json& record)
{
    return decorate_timeline(service, TimelineView::chat, chat_id, record);
}

Result<Json> chat_live_brief(Service& service, std::string_view chat_id, Json const& chat)
{
    if (json_member(chat, "thread_id").is_null())
        return read_chat_live(service, chat_id);
    ZOLK_TRY(sync_unless_updating(service));
    ZOLK_TRY_ASSIGN(Json record, app_store::read_chat(service.store(), chat_id));
    add_thread_harness_state(service, record);
    mark_dispatch_state(*service.harness(), record);
    record["brief"] = true;
    return record;
}

Result<std::string> chat_revision_key(Service& service, std::string_view chat_id, std::uint64_t event_cursor)
{
    ZOLK_TRY_ASSIGN(std::string key, app_store::chat_fingerprint(service.store(), chat_id));
    key += '#';
    key += std::to_string(event_cursor);
    return key;
}

Result<void> attach_imported_archive(Service& service, Json& chat)
{
    Json const& id = json_member(chat, "id");
    std::string const chat_id = id.is_string() ? id.get<std::string>() : std::string();
    ZOLK_TRY_ASSIGN(auto imported, import::read_imported_chat(service.import_runtime(), chat_id));
    if (imported)
        chat["imported_archive"] = std::move(*imported);
    return {};
}

Result<void> attach_imported_archives(Service& service, Json& answer)
{
    if (!answer.is_object())
        return {};
    auto const chats = answer.find("chats");
    if (chats == answer.end() || !chats->is_array())
        return {};
    for (auto& chat : *chats)
        ZOLK_TRY(attach_imported_archive(service, chat));
    return {};
}

}  // namespace zolk::service
