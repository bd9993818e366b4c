// The integrations as the service holds them: the accounts store of the local identity, the profile's Composio
// client once attached, and three in-memory maps that the integrations subsystem fills (two behind their own
// locks, the third reached only under the service's own serialisation).
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "foundation/guarded.hpp"
#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "integrations/integration_stores.hpp"

namespace zolk::service {

struct IntegrationsService {
    std::unique_ptr<integrations::IntegrationAccounts> accounts;
    std::unique_ptr<integrations::ComposioClient> composio;  // empty until attach_composio_client
    Guarded<std::map<std::string, Json, std::less<>>> pending_authorizations;
    Guarded<std::map<std::string, Json, std::less<>>> connection_checks;
    std::map<std::string, Json, std::less<>> tool_catalogs;
};

// Opens the accounts store on `accounts_path` for `identity`; the maps start empty and Composio unattached.
// Errors: storage_error.
[[nodiscard]] Result<std::unique_ptr<IntegrationsService>> open_integrations(std::filesystem::path const& accounts_path,
                                                                           std::string const& identity);

// Builds the profile's Composio client and puts it in place of an earlier one. On failure the integrations are
// dropped. Errors: integration_unavailable (503).
[[nodiscard]] Result<std::unique_ptr<IntegrationsService>> attach_composio_client(
    std::unique_ptr<IntegrationsService> integrations, std::filesystem::path const& composio_path,
    std::string const& profile_id);

}  // namespace zolk::service
