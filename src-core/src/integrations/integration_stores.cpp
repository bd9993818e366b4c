#include "integrations/integration_stores.hpp"

#include "sqlite/store_file.hpp"

namespace zolk::integrations {

Result<std::unique_ptr<IntegrationAccounts>> open_integration_accounts(std::filesystem::path const& path,
                                                                     std::string const& identity)
{
    ZOLK_TRY_ASSIGN(auto db, sqlite::open_store_file(path));
    return std::unique_ptr<IntegrationAccounts>(
        new IntegrationAccounts{identity, PoisoningMutex<sqlite::Database>(std::move(db))});
}

Result<std::unique_ptr<ComposioClient>> new_composio_client(std::filesystem::path const& path,
                                                          std::string const& profile_id)
{
    auto db = sqlite::open_store_file(path);
    if (!db)
        return std::unexpected(integration_unavailable());
    return std::unique_ptr<ComposioClient>(
        new ComposioClient{profile_id, PoisoningMutex<sqlite::Database>(std::move(*db))});
}

}  // namespace zolk::integrations
