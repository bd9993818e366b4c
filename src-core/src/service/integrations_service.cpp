#include "service/integrations_service.hpp"

namespace zolk::service {

Result<std::unique_ptr<IntegrationsService>> open_integrations(std::filesystem::path const& accounts_path,
                                                             std::string const& identity)
{
    ZOLK_TRY_ASSIGN(auto accounts, integrations::open_integration_accounts(accounts_path, identity));
    auto service = std::make_unique<IntegrationsService>();
    service->accounts = std::move(accounts);
    return service;
}

Result<std::unique_ptr<IntegrationsService>> attach_composio_client(std::unique_ptr<IntegrationsService> integrations,
                                                                  std::filesystem::path const& composio_path,
                                                                  std::string const& profile_id)
{
    ZOLK_TRY_ASSIGN(auto client, integrations::new_composio_client(composio_path, profile_id));
    integrations->composio = std::move(client);
    return integrations;
}

}  // namespace zolk::service
