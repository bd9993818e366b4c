// The interface zoom's ten fixed steps, shared by the local API's window control and the desktop window.
#pragma once

#include <array>
#include <optional>

#include "window_host/window_host_errors.hpp"  // invalid_zoom_error, for a factor that is no step

namespace zolk::window_host {

inline constexpr std::array<double, 10> kZoomSteps{0.67, 0.75, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0};

// Two factors closer than this are the same step.
inline constexpr double kZoomStepTolerance = 0.001;

// The step a number stands for (strictly less than the tolerance away), or none; a number that is not finite is none.
[[nodiscard]] std::optional<double> valid_zoom_factor(double factor);

}  // namespace zolk::window_host
