#include "remote_access/remote_notify.hpp"

#include <string>
#include <utility>

#include "app_store/app_store.hpp"
#include "app_store/store_reads.hpp"

namespace zolk::remote_access {
namespace {

constexpr std::string_view kChatsPrefix = "/api/v2/chats/";

// The ids of the paired phones, in pairing order; devices without a text id are skipped.
std::vector<std::string> paired_devices(RemoteAccess& remote)
{
    std::vector<std::string> ids;
    auto const settings = remote.settings.lock();
    if (!settings->is_object())
        return ids;
    auto const devices = settings->find("devices");
    if (devices == settings->end() || !devices->is_array())
        return ids;
    for (auto const& device : *devices) {
        if (!device.is_object())
            continue;
        auto const id = device.find("id");
        if (id != device.end() && id->is_string())
            ids.push_back(id->get<std::string>());
    }
    return ids;
}

std::optional<std::string> principal_chat_id(app_store::AppStore& store)
{
    auto lock = store.lock();
    if (!lock)
        return std::nullopt;
    auto id = app_store::stored_principal_chat_id(lock->db());
    if (!id || !*id || (*id)->empty())
        return std::nullopt;
    return std::move(**id);
}

bool under_chat(std::string_view path, std::string_view chat_id)
{
    if (!path.starts_with(kChatsPrefix))
        return false;
    path.remove_prefix(kChatsPrefix.size());
    return path.size() > chat_id.size() && path.starts_with(chat_id) && path[chat_id.size()] == '/';
}

}  // namespace

Json reconcile_changed_event()
{
    return Json{{"method", "zolk/reconcile"}, {"data", Json{{"reason", "changed"}}}};
}

void remote_notify(RemoteAccess* remote, app_store::AppStore& store, std::string_view path,
                   std::optional<std::string_view> device_id)
{
    if (!remote)
        return;
    auto const devices = paired_devices(*remote);
    if (devices.empty())
        return;
    auto const principal = principal_chat_id(store);
    if (!principal || !under_chat(path, *principal))
        return;
    auto outbox = remote->outbox.lock();
    for (auto const& device : devices) {
        if (!device_id || device == *device_id)
            outbox->push_back(PhoneEvent{.device_id = device, .event = reconcile_changed_event()});
    }
}

std::vector<PhoneEvent> take_phone_events(RemoteAccess& remote)
{
    return std::exchange(*remote.outbox.lock(), {});
}

}  // namespace zolk::remote_access
