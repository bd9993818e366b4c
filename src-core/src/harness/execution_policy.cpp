#include "harness/execution_policy.hpp"

#include <system_error>

namespace zolk::harness {

namespace {

Json const* member_path(Json const& value, std::initializer_list<std::string_view> path)
{
    Json const* current = &value;
    for (auto name : path) {
        if (!current->is_object())
            return nullptr;
        auto it = current->find(name);
        if (it == current->end())
            return nullptr;
        current = &*it;
    }
    return current;
}

bool member_is(Json const& value, std::initializer_list<std::string_view> path, Json const& expected)
{
    auto const* found = member_path(value, path);
    return found && json_strict_equal(*found, expected);
}

}  // namespace

Json expected_execution_policy(bool verified)
{
    return Json{
        {"approval_policy", "never"},
        {"fixed", true},
        {"mode", "personal_full_access"},
        {"native_subagents_enabled", false},
        {"sandbox", "danger-full-access"},
        {"scope_isolation_claimed", false},
        {"verified", verified},
    };
}

bool config_matches_execution_policy(Json const& answer)
{
    return member_is(answer, {"config", "features", "apps"}, false) &&
           member_is(answer, {"config", "features", "plugins"}, false) &&
           member_is(answer, {"config", "approval_policy"}, "never") &&
           member_is(answer, {"config", "sandbox_mode"}, "danger-full-access") &&
           member_is(answer, {"config", "agents", "enabled"}, false);
}

Result<void> verify_thread_policy(Json const& answer, std::filesystem::path const& expected_folder)
{
    auto const mismatch = [] { return std::unexpected(execution_policy_mismatch()); };
    if (!member_is(answer, {"approvalPolicy"}, "never") || !member_is(answer, {"sandbox", "type"}, "dangerFullAccess"))
        return mismatch();
    auto const* cwd = member_path(answer, {"cwd"});
    if (!cwd || !cwd->is_string())
        return mismatch();
    std::error_code ec;
    auto const resolved = std::filesystem::canonical(cwd->get<std::string>(), ec);
    if (ec || !std::equal(resolved.begin(), resolved.end(), expected_folder.begin(), expected_folder.end()))
        return mismatch();
    return {};
}

}  // namespace zolk::harness
