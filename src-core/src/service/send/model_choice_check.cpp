#include "service/send/model_choice_check.hpp"

#include <memory>
#include <utility>

#include "harness/harness.hpp"
#include "harness/accounts/model_catalog.hpp"
#include "model_defaults/model_checks.hpp"
#include "service/service.hpp"

namespace zolk::service {

boost::asio::awaitable<Result<void>> check_model_choice(Service& service, Json const& body)
{
    auto model = json_string_member(body, "model");
    if (!model)
        co_return std::unexpected(invalid_input(kGenericErrorMessage, 409));
    model_defaults::Choice const choice{std::move(*model), json_string_member(body, "effort")};

    std::shared_ptr<harness::Harness> harness = service.harness();
    auto catalog = co_await harness::list_models(std::move(harness));
    if (!catalog)
        co_return std::unexpected(catalog.error());
    co_return model_defaults::check_default_model_supported(*catalog, choice);
}

}  // namespace zolk::service
