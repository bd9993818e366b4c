// The engines: their installation and sign-in, the accounts they run with, the person's profile with the engine,
// and the usage of those accounts.
#include <charconv>
#include <cstdint>
#include <optional>

#include "service/routes/account_routes.hpp"
#include "service/dispatch/api_path_router.hpp"
#include "service/routes/engine_routes.hpp"
#include "service/routes/route_areas.hpp"
#include "service/routes/row_builders.hpp"

namespace zolk::service {

namespace {

// The longest usage window a read may ask for: 400 days in milliseconds.
constexpr std::int64_t kLongestUsageWindowMs = 34'560'000'000;

// A whole decimal integer of at least 0, or none.
std::optional<std::int64_t> non_negative_integer(std::string_view text)
{
    std::int64_t value = 0;
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value < 0)
        return std::nullopt;
    return value;
}

// The usage window of the query: "from" and "to" each a decimal integer of at least 0 (anything else counts as
// missing; other names are ignored), both present and 0 < to − from ≤ 400 days.
// Errors: invalid_input (409, the generic sentence).
Result<std::pair<std::int64_t, std::int64_t>> usage_window(ReadQuery const& query)
{
    std::optional<std::int64_t> from;
    std::optional<std::int64_t> to;
    if (auto const found = query.find("from"); found != query.end())
        from = non_negative_integer(found->second);
    if (auto const found = query.find("to"); found != query.end())
        to = non_negative_integer(found->second);
    // Both are at least 0, so the difference cannot overflow.
    if (!from || !to || *to - *from <= 0 || *to - *from > kLongestUsageWindowMs)
        return std::unexpected(invalid_input(kGenericErrorMessage, 409));
    return std::pair{*from, *to};
}

// FIXME: the window is checked here; the summary itself waits for the usage reports.
boost::asio::awaitable<Result<Json>> usage_read(ReadRequest const& request)
{
    auto const window = usage_window(request.query);
    ZOLK_CO_TRY(window);
    co_return std::unexpected(route_not_available());
}

}  // namespace

AreaRoutes engine_area()
{
    using namespace rows;
    // FIXME: the engine and account reads answer not_available until the views that ask the engine exist.
    return AreaRoutes{
        .name = "engine",
        .reads = {{"/api/v2/account", nullptr},             // the engine account read (asks the engine)
                  {"/api/v2/native-apps-status", nullptr},  // the native apps check (asks the engine)
                  {"/api/v2/engine", nullptr},              // the engines' installation and sign-in facts
                  {"/api/v2/accounts", nullptr},            // the engines' sign-in states
                  {"/api/v2/usage", usage_read}},
        .routes = {{"/api/v2/engine",
                    after_fields("Solo la persona puede cambiar el motor.",
                                 {"engine", "auxiliary_model", "action", "code", "wait"}),
                    engine_route},
                   {"/api/v2/accounts",
                    after_fields("Solo la persona puede cambiar sus cuentas.",
                                 {"action", "engine", "id", "code", "on", "method", "key"}),
                    accounts_route},
                   {"/api/v2/login", after_fields("Solo la persona conecta su cuenta del motor.", {"consent"}),
                    login_route},
                   {"/api/v2/login/cancel",
                    after_fields("Solo la persona cancela la conexión de su cuenta.", {"login_id"}),
                    login_cancel_route},
                   {"/api/v2/login/pending", any(), login_pending_route},
                   {"/api/v2/login/cancel-uncertain", any(), login_cancel_uncertain_route},
                   {"/api/v2/account/logout", after_fields("Solo la persona cierra la sesión de su cuenta.", {}),
                    account_logout_route},
                   {"/api/v2/profile", any(), profile_route}},
    };
}

}  // namespace zolk::service
