// The interface zoom: ten fixed steps, the store that keeps the chosen step of each window in `window-zoom.json` in
// the core state folder, and the one process-wide factor that mirrors the zoom now applied to the main window.
//
// The store's map sits behind its own lock, held from a change to the end of the file's rewrite so two changes never
// write the file at once. The process-wide factor is one atomic cell, read from any thread without a lock.
#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/result.hpp"
#include "window_host/zoom_steps.hpp"

namespace zolk::desktop {

using window_host::kZoomSteps;
using window_host::invalid_zoom_error;
using window_host::valid_zoom_factor;

[[nodiscard]] bool is_zoom_step(double factor);

// The step "zoom_in", "zoom_out" or "zoom_reset" leads to from `current`; none for any other text (compared exactly).
[[nodiscard]] std::optional<double> next_zoom_step(double current, std::string_view command);

// The process-wide factor: 1.0 until a zoom is first applied to the main window.
[[nodiscard]] double current_interface_zoom();
// Takes `factor` when it is a step; any other number changes nothing.
void set_current_interface_zoom(double factor);
void reset_current_interface_zoom_for_testing();

// window-zoom.json in the core state folder under the data root.
[[nodiscard]] std::filesystem::path zoom_file_path(std::filesystem::path const& root);

class WindowZoomStore {
public:
    // Reads the file; a missing, unreadable or malformed file (one value that is not a number spoils it all) gives
    // an empty store, and a value that is no step drops its member. Never fails; the file is not rewritten here.
    [[nodiscard]] static std::shared_ptr<WindowZoomStore> load(std::filesystem::path path);

    // The stored factor of the label, 1.0 when none is stored.
    [[nodiscard]] double window_zoom(std::string_view label) const;

    // Snaps the factor to its step, stores it (1.0 removes the label) and rewrites the file; a failed write leaves
    // the value in memory and is not reported. Errors: invalid_zoom (400) "Ese tamaño de la interfaz no existe.".
    [[nodiscard]] Result<double> set_window_zoom(std::string_view label, double factor);

    // `next_zoom_step` from the label's factor, stored as set_window_zoom does; none when the text is no command.
    // Errors: those of set_window_zoom.
    [[nodiscard]] std::optional<Result<double>> apply_zoom_command(std::string_view label, std::string_view command);

    [[nodiscard]] std::filesystem::path const& path() const { return m_path; }

private:
    WindowZoomStore(std::filesystem::path path, std::map<std::string, double, std::less<>> factors);

    std::filesystem::path m_path;
    mutable std::mutex m_lock;
    std::map<std::string, double, std::less<>> m_factors;  // guarded by m_lock; every value a step other than 1.0
};

}  // namespace zolk::desktop
