#include "updater/update_operations.hpp"

#include "updater/updater_errors.hpp"

namespace zolk::desktop {

boost::asio::awaitable<UpdateOutcome> run_update_watch(std::filesystem::path /*recovery_data*/,
                                                       std::string /*watch_target*/, std::string /*watch_previous*/)
{
    co_return std::unexpected(std::string(kUpdateUnavailableCode));
}

boost::asio::awaitable<UpdateOutcome> run_update_install(std::filesystem::path /*recovery_data*/,
                                                         std::string /*watch_target*/,
                                                         std::string /*watch_previous*/,
                                                         std::optional<platform::UniqueFd> app_process)
{
    app_process.reset();
    co_return std::unexpected(std::string(kUpdateUnavailableCode));
}

Result<void> run_verified_installer(std::filesystem::path const& /*recovery_data*/, std::string const& /*version*/,
                                    bool /*verify_only*/)
{
    return std::unexpected(recovery_unavailable());
}

}  // namespace zolk::desktop
