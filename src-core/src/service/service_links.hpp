// The links that components outside the service get to it once it exists: the artifact viewer's stop hook, the
// name of the hidden agent desktop and the program registry.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "service/forward.hpp"

namespace zolk::service {

// "ZolkAgente-" and the first 12 lower-case hex digits of the SHA-256 of the root's UTF-8 text (23 characters): the
// same on every start for the same canonical root, and different for another data folder on the same machine.
[[nodiscard]] std::string agent_desktop_name_for(std::filesystem::path const& root);

// Gives the artifact viewer its stop hook (holding the service weakly), names the hidden agent desktop and loads
// the program registry from `programs.json` in the core state folder. Reports nothing.
void attach_service_links(std::shared_ptr<Service> const& service);

}  // namespace zolk::service
