#include "desktop/interface_zoom.hpp"

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <ranges>

#include "foundation/json.hpp"
#include "foundation/state_file.hpp"

namespace zolk::desktop {

namespace {

constexpr double kStepTolerance = window_host::kZoomStepTolerance;

std::atomic<std::uint64_t> g_current_zoom{std::bit_cast<std::uint64_t>(1.0)};

bool same_step(double a, double b) { return std::fabs(a - b) < kStepTolerance; }

}  // namespace

bool is_zoom_step(double factor) { return valid_zoom_factor(factor).has_value(); }

std::optional<double> next_zoom_step(double current, std::string_view command)
{
    if (command == "zoom_reset")
        return 1.0;
    if (command == "zoom_in") {
        double const above = current + kStepTolerance;
        for (double const step : kZoomSteps) {
            if (step > above)
                return step;
        }
        return kZoomSteps.back();
    }
    if (command == "zoom_out") {
        double const below = current - kStepTolerance;
        for (double const step : std::views::reverse(kZoomSteps)) {
            if (step < below)
                return step;
        }
        return kZoomSteps.front();
    }
    return std::nullopt;
}

double current_interface_zoom() { return std::bit_cast<double>(g_current_zoom.load()); }

void set_current_interface_zoom(double factor)
{
    if (auto const step = valid_zoom_factor(factor))
        g_current_zoom.store(std::bit_cast<std::uint64_t>(*step));
}

void reset_current_interface_zoom_for_testing() { g_current_zoom.store(std::bit_cast<std::uint64_t>(1.0)); }

std::filesystem::path zoom_file_path(std::filesystem::path const& root)
{
    return root / ".zolk-runtime" / "core" / "window-zoom.json";
}

WindowZoomStore::WindowZoomStore(std::filesystem::path path, std::map<std::string, double, std::less<>> factors)
    : m_path(std::move(path)), m_factors(std::move(factors))
{
}

std::shared_ptr<WindowZoomStore> WindowZoomStore::load(std::filesystem::path path)
{
    std::map<std::string, double, std::less<>> factors;
    auto text = read_file_if_present(path);
    std::optional<Json> parsed;
    if (text && *text)
        parsed = parse_json(**text);
    if (parsed && parsed->is_object()) {
        bool all_numbers = true;
        for (auto const& [label, value] : parsed->items())
            all_numbers = all_numbers && value.is_number();
        if (all_numbers) {
            for (auto const& [label, value] : parsed->items()) {
                if (auto const step = valid_zoom_factor(value.get<double>()); step && *step != 1.0)
                    factors[label] = *step;
            }
        }
    }
    return std::shared_ptr<WindowZoomStore>(new WindowZoomStore(std::move(path), std::move(factors)));
}

double WindowZoomStore::window_zoom(std::string_view label) const
{
    std::lock_guard lock(m_lock);
    auto const found = m_factors.find(label);
    return found == m_factors.end() ? 1.0 : found->second;
}

Result<double> WindowZoomStore::set_window_zoom(std::string_view label, double factor)
{
    auto const step = valid_zoom_factor(factor);
    if (!step)
        return std::unexpected(invalid_zoom_error());
    std::lock_guard lock(m_lock);
    if (same_step(*step, 1.0))
        m_factors.erase(std::string(label));
    else
        m_factors[std::string(label)] = *step;
    Json file = Json::object();
    for (auto const& [name, value] : m_factors)
        file[name] = value;
    std::error_code ignored;
    std::filesystem::create_directories(m_path.parent_path(), ignored);
    // A failed write keeps the new value in memory: the window shows it for this run.
    (void)write_file_atomically(m_path, compact_json(file), TempName::AppendTmp);
    return *step;
}

std::optional<Result<double>> WindowZoomStore::apply_zoom_command(std::string_view label, std::string_view command)
{
    auto const next = next_zoom_step(window_zoom(label), command);
    if (!next)
        return std::nullopt;
    return set_window_zoom(label, *next);
}

}  // namespace zolk::desktop
