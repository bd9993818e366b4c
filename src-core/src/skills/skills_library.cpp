#include "skills/skills_library.hpp"

#include <map>
#include <mutex>
#include <system_error>

#include "path_guard/create_dirs.hpp"

namespace zolk::skills {

namespace {

std::mutex g_lock;
std::map<std::filesystem::path, std::size_t> g_roots_in_use;  // guarded by g_lock

// The canonical form when it can be made, else the path as given: a root that cannot be canonicalised is still
// one key, the same for the claim and the question.
std::filesystem::path canonical_key(std::filesystem::path const& root)
{
    std::error_code error;
    auto canonical = std::filesystem::canonical(root, error);
    return error ? root : canonical;
}

}  // namespace

Result<std::unique_ptr<SkillsLibrary>> open_skills_library(std::filesystem::path const& root)
{
    std::error_code error;
    auto const canonical = std::filesystem::canonical(root, error);
    if (error)
        return std::unexpected(io_error());
    ZOLK_TRY_ASSIGN(auto const engine_skills, path_guard::create_dirs_in_root(canonical, ".zolk-runtime/core/codex/skills"));
    ZOLK_TRY_ASSIGN(auto const disabled, path_guard::create_dirs_in_root(canonical, ".zolk-runtime/core/disabled-skills"));
    return std::make_unique<SkillsLibrary>(SkillsLibrary{canonical, engine_skills.path, disabled.path});
}

bool skills_root_in_use(std::filesystem::path const& root)
{
    auto const key = canonical_key(root);
    std::lock_guard lock(g_lock);
    auto const found = g_roots_in_use.find(key);
    return found != g_roots_in_use.end() && found->second > 0;
}

SkillsRootClaim::SkillsRootClaim(std::filesystem::path const& root) : m_root(canonical_key(root))
{
    std::lock_guard lock(g_lock);
    ++g_roots_in_use[m_root];
}

SkillsRootClaim::~SkillsRootClaim()
{
    std::lock_guard lock(g_lock);
    auto const found = g_roots_in_use.find(m_root);
    if (found != g_roots_in_use.end() && --found->second == 0)
        g_roots_in_use.erase(found);
}

}  // namespace zolk::skills
