#include "entry/desktop_main.hpp"

#include <charconv>
#include <cstdio>
#include <string>

#include "desktop/desktop_instance.hpp"
#include "outside_links/outside_link.hpp"
#include "single_instance/edition_identity.hpp"
#include "single_instance/instance_handover.hpp"
#include "update_modes/update_modes.hpp"
#include "updater/app_process.hpp"

namespace zolk::desktop {

namespace {

constexpr int kStatusSuccess = 0;
constexpr int kStatusFailure = 1;

int mode_status(UpdateOutcome const& outcome)
{
    // The error text is the updater's record, not the person's: nothing is printed.
    return outcome ? kStatusSuccess : kStatusFailure;
}

// The helpers behind these modes belong to subsystems this build does not carry yet; the process says so plainly
// instead of pretending to serve.
int helper_not_available(char const* helper)
{
    std::fprintf(stderr, "zolk: %s todavía no está disponible en esta versión.\n", helper);
    return kStatusFailure;
}

int run_desktop_start(ArgumentList const& arguments)
{
    std::optional<std::string> const startup_link = link_from_arguments(arguments);
    EditionIdentity const edition = edition_identity(kStableBundleIdentifier);
    std::string const message = startup_link.value_or(std::string(kShowRequest));
    if (hand_over_to_running_instance(edition, message))
        return kStatusSuccess;
    // Nothing was handed over (no instance listens, it is busy or it refused): this process becomes the instance.
    return run_desktop_instance(DesktopLaunch{.startup_link = startup_link, .edition = edition});
}

}  // namespace

EntryMode select_entry_mode(ArgumentList const& arguments)
{
    if (first_argument_is(arguments, "--zolk-media"))
        return EntryMode::MediaHelper;
    if (first_argument_is(arguments, "--zolk-claude-engine"))
        return EntryMode::ClaudeAdapter;
    if (first_argument_is(arguments, "--zolk-antigravity-engine"))
        return EntryMode::AntigravityAdapter;
    if (has_switch(arguments, "--voice-duck-watch"))
        return EntryMode::DuckWatchdog;
    if (has_switch(arguments, "--watch-zolk-update"))
        return EntryMode::UpdateWatch;
    if (has_switch(arguments, "--install-zolk-update"))
        return EntryMode::UpdateInstall;
    if (has_switch(arguments, "--recover-update"))
        return EntryMode::UpdateRecover;
    return EntryMode::DesktopStart;
}

std::optional<std::uint32_t> app_pid_argument(ArgumentList const& arguments)
{
    auto const value = switch_value(arguments, "--app-pid");
    if (!value || value->empty())
        return std::nullopt;
    std::uint32_t pid = 0;
    char const* const end = value->data() + value->size();
    auto const [stop, error] = std::from_chars(value->data(), end, pid);
    if (error != std::errc{} || stop != end)
        return std::nullopt;
    return pid;
}

int run_entry(ArgumentList const& arguments)
{
    switch (select_entry_mode(arguments)) {
    case EntryMode::MediaHelper:
        return helper_not_available("el ayudante de medios");
    case EntryMode::ClaudeAdapter:
        return helper_not_available("el adaptador del motor Claude Code");
    case EntryMode::AntigravityAdapter:
        return helper_not_available("el adaptador del motor Antigravity");
    case EntryMode::DuckWatchdog:
        return helper_not_available("la vigilancia de la atenuación del audio");
    case EntryMode::UpdateWatch:
        return mode_status(run_update_watch_mode(arguments));
    case EntryMode::UpdateInstall: {
        std::optional<platform::UniqueFd> app_process;
        if (auto const pid = app_pid_argument(arguments))
            app_process = open_app_process(*pid);
        return mode_status(run_update_install_mode(arguments, std::move(app_process)));
    }
    case EntryMode::UpdateRecover:
        return mode_status(run_update_recover_mode(arguments));
    case EntryMode::DesktopStart:
        return run_desktop_start(arguments);
    }
    return kStatusFailure;
}

int desktop_main()
{
    // The boot clock runs from the program's static start, before this entry; nothing to start here.
    return run_entry(process_arguments());
}

}  // namespace zolk::desktop
