#include "harness/accounts/subagent_model_default.hpp"

#include "foundation/utf8.hpp"
#include "harness/connection/engine_request.hpp"
#include "harness/harness.hpp"
#include "harness/accounts/model_account.hpp"
#include "harness/accounts/model_catalog.hpp"
#include "model_defaults/engine_model_config.hpp"

namespace zolk::harness {

namespace asio = boost::asio;

asio::awaitable<Result<void>> ensure_subagent_default(Harness& harness, std::filesystem::path working_folder,
                                                      Json& params)
{
    // The engine takes the folder as JSON text; a name that is not UTF-8 would reach it as another folder.
    std::string cwd = working_folder.string();
    if (!is_valid_utf8(cwd))
        co_return std::unexpected(workspace_unavailable());
    Json config_params = Json::object();
    config_params["includeLayers"] = true;
    config_params["cwd"] = std::move(cwd);
    auto config = co_await engine_request(harness, "config/read", std::move(config_params));
    if (!config)
        co_return std::unexpected(config.error());
    if (model_defaults::config_sets_subagent_model(*config))
        co_return Result<void>{};

    auto binding = co_await resolve_account_model(harness, model_defaults::Role::agent);
    if (!binding)
        co_return std::unexpected(binding.error());
    if (!*binding)
        co_return Result<void>{};
    auto checked = co_await check_model_account(harness, (*binding)->account_fingerprint, (*binding)->generation);
    if (!checked)
        co_return std::unexpected(checked.error());
    model_defaults::subagent_model_overrides((*binding)->choice, params);
    co_return Result<void>{};
}

}  // namespace zolk::harness
