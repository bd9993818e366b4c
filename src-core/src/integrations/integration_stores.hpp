// The integrations' stores as the service opens them: the accounts store (`accounts.sqlite3` in
// `.zolk-runtime/integrations`, for one local identity) and the Composio client of the profile with its own store
// (`composio.sqlite3` beside it).
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "foundation/poisoning_mutex.hpp"
#include "foundation/result.hpp"
#include "integrations/integrations_errors.hpp"
#include "sqlite/database.hpp"

namespace zolk::integrations {

struct IntegrationAccounts {
    std::string identity;
    PoisoningMutex<sqlite::Database> db;
};

struct ComposioClient {
    std::string profile_id;
    PoisoningMutex<sqlite::Database> db;
};

// The folder must exist. Errors: storage_error.
[[nodiscard]] Result<std::unique_ptr<IntegrationAccounts>> open_integration_accounts(std::filesystem::path const& path,
                                                                                   std::string const& identity);

// Errors: integration_unavailable (503) when its store cannot be opened.
[[nodiscard]] Result<std::unique_ptr<ComposioClient>> new_composio_client(std::filesystem::path const& path,
                                                                        std::string const& profile_id);

}  // namespace zolk::integrations
