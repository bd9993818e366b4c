#include "window_host/zoom_steps.hpp"

#include <cmath>

namespace zolk::window_host {

std::optional<double> valid_zoom_factor(double factor)
{
    if (!std::isfinite(factor))
        return std::nullopt;
    for (double const step : kZoomSteps) {
        if (std::fabs(factor - step) < kZoomStepTolerance)
            return step;
    }
    return std::nullopt;
}

}  // namespace zolk::window_host
