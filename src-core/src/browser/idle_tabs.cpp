#include "browser/idle_tabs.hpp"

#include <algorithm>
#include <cmath>

#include "foundation/json_state_file.hpp"

namespace zolk::browser {

namespace {

constexpr double kMaxTimeoutMs = 1'000'000'000.0 * 1'000.0;

}  // namespace

std::optional<std::chrono::milliseconds> idle_tab_timeout(std::filesystem::path const& root)
{
    auto const settings = read_json_object_file(root / ".zolk-runtime" / "core" / "browser-settings.json");
    Json const* minutes = settings ? &json_member(*settings, "idle_tab_minutes") : nullptr;
    if (!minutes || !minutes->is_number())
        return std::chrono::duration_cast<std::chrono::milliseconds>(kDefaultIdleTabTimeout);
    double const value = minutes->get<double>();
    if (!std::isfinite(value) || value <= 0)
        return std::nullopt;
    double const ms = std::min(value * 60'000.0, kMaxTimeoutMs);
    return std::chrono::milliseconds(static_cast<std::int64_t>(ms));
}

}  // namespace zolk::browser
