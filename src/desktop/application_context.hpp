// The constants the desktop application is built from: the program's identity, its version, the one content
// security policy of its own pages and the permissions its windows hold (none). Fixed at build time; nothing is read
// from a file at run time. Built once per process and read-only afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/result.hpp"

namespace zolk::desktop {

inline constexpr std::string_view kProductName = "Zolk";
inline constexpr std::string_view kVersionText = "0.4.44";
inline constexpr std::string_view kApplicationIdentifier = "com.velmorant.zolk";

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release;  // after "-", without it
    std::string build;        // after "+", without it

    bool operator==(SemanticVersion const&) const = default;
};

// major.minor.patch with optional "-pre-release" and "+build"; numbers without leading zeros.
// Errors: invalid_input.
[[nodiscard]] Result<SemanticVersion> parse_semantic_version(std::string_view text);

// A directive of the content security policy and its sources, in the order of the policy text.
struct PolicyDirective {
    std::string_view name;
    std::vector<std::string_view> sources;
};

struct ApplicationContext {
    std::string product_name;
    std::string main_binary_name;
    std::string version_text;
    SemanticVersion version;
    std::string identifier;
    std::string package_name;
    std::string package_authors;
    std::string package_description;
    std::string content_security_policy;
    // Native commands the interface windows may call: none. The interface reaches the core through the local API only.
    std::vector<std::string> granted_commands;
};

// The policy directive by directive; joined with "; " it is the policy text.
[[nodiscard]] std::vector<PolicyDirective> const& content_security_policy_directives();
[[nodiscard]] std::string content_security_policy_text();

// Builds the context. A version text that does not parse stops the start. Errors: invalid_input.
[[nodiscard]] Result<ApplicationContext> build_application_context();

}  // namespace zolk::desktop
