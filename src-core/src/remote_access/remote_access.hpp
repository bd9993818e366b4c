// The phone-relay settings and state as read from `remote.json` in the core state folder at start.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/guarded.hpp"
#include "foundation/json.hpp"

namespace zolk::remote_access {

// One event for one paired phone, waiting for the relay link to seal and send it.
struct PhoneEvent {
    std::string device_id;
    Json event;
};

struct RemoteAccess {
    Guarded<Json> settings;  // the file's object; an empty object when the file is missing or unreadable
    std::string desktop_id;  // the stored `desktop_id`, or a new one
    Guarded<std::vector<PhoneEvent>> outbox;  // oldest first; the relay link takes them in order
};

// Reads `remote.json`; a missing or unreadable file gives the defaults with a new desktop id. Never fails.
[[nodiscard]] std::shared_ptr<RemoteAccess> open_remote_access(std::filesystem::path const& root);

}  // namespace zolk::remote_access
