#include "update_modes/update_modes.hpp"

#include <exception>
#include <filesystem>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "async/runtime.hpp"
#include "update_modes/recovery_scope.hpp"

namespace zolk::desktop {

namespace {

struct CheckedArguments {
    std::filesystem::path recovery_data;
    std::string first;   // the watch target, or the version to recover
    std::string second;  // the previous version (watch and install only)
};

enum class ModeKind { WatchOrInstall, Recover };

UpdateOutcome fail(char const* code)
{
    return std::unexpected(std::string(code));
}

std::expected<CheckedArguments, std::string> common_checks(ArgumentList const& arguments, ModeKind kind)
{
    auto const recovery_data = switch_value(arguments, "--recovery-data");
    if (!recovery_data)
        return std::unexpected(std::string(kRecoveryArguments));
    CheckedArguments checked{.recovery_data = *recovery_data};
    if (kind == ModeKind::WatchOrInstall) {
        auto const target = switch_value(arguments, "--watch-target");
        if (!target)
            return std::unexpected(std::string(kRecoveryArguments));
        auto const previous = switch_value(arguments, "--watch-previous");
        if (!previous)
            return std::unexpected(std::string(kRecoveryArguments));
        checked.first = *target;
        checked.second = *previous;
    } else {
        auto const version = switch_value(arguments, "--recovery-version");
        if (!version)
            return std::unexpected(std::string(kRecoveryArguments));
        checked.first = *version;
    }
    auto const application_data = application_data_folder();
    if (!application_data)
        return std::unexpected(std::string(kRecoveryArguments));
    if (!recovery_path_in_scope(checked.recovery_data, *application_data))
        return std::unexpected(std::string(kRecoveryScope));
    return checked;
}

// Runs one update operation to its end on a runtime built for it alone, then stops that runtime.
template <class MakeOperation>
UpdateOutcome run_on_own_runtime(MakeOperation make_operation)
{
    auto runtime = async::Runtime::start(async::RuntimeOptions{.io_threads = 2, .blocking_threads = 1});
    if (!runtime)
        return fail(kRecoveryRuntime);
    UpdateOutcome outcome = fail(kRecoveryRuntime);
    try {
        auto future = boost::asio::co_spawn((*runtime)->executor(), make_operation(), boost::asio::use_future);
        outcome = future.get();
    } catch (std::exception const&) {
        // An operation that threw reached no outcome of its own; the mode reports that it could not run it.
    }
    (*runtime)->stop();
    return outcome;
}

}  // namespace

UpdateOutcome run_update_watch_mode(ArgumentList const& arguments)
{
    auto checked = common_checks(arguments, ModeKind::WatchOrInstall);
    if (!checked)
        return std::unexpected(std::move(checked).error());
    return run_on_own_runtime([&checked] {
        return run_update_watch(checked->recovery_data, checked->first, checked->second);
    });
}

UpdateOutcome run_update_install_mode(ArgumentList const& arguments, std::optional<platform::UniqueFd> app_process)
{
    auto checked = common_checks(arguments, ModeKind::WatchOrInstall);
    if (!checked) {
        app_process.reset();
        return std::unexpected(std::move(checked).error());
    }
    return run_on_own_runtime([&checked, &app_process] {
        return run_update_install(checked->recovery_data, checked->first, checked->second, std::move(app_process));
    });
}

UpdateOutcome run_update_recover_mode(ArgumentList const& arguments)
{
    auto checked = common_checks(arguments, ModeKind::Recover);
    if (!checked)
        return std::unexpected(std::move(checked).error());
    bool const verify_only = has_switch(arguments, "--verify-recovery");
    auto const installed = run_verified_installer(checked->recovery_data, checked->first, verify_only);
    if (!installed)
        return std::unexpected(installed.error().code);
    return {};
}

}  // namespace zolk::desktop
