#include "desktop/application_context.hpp"

#include <charconv>

namespace zolk::desktop {

namespace {

std::optional<std::uint64_t> version_number(std::string_view text)
{
    if (text.empty() || (text.size() > 1 && text.front() == '0'))
        return std::nullopt;
    std::uint64_t value = 0;
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

bool valid_label_text(std::string_view text)
{
    if (text.empty())
        return false;
    for (char const c : text) {
        bool const ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
                        c == '.';
        if (!ok)
            return false;
    }
    return text.front() != '.' && text.back() != '.' && text.find("..") == std::string_view::npos;
}

CoreError bad_version() { return invalid_input("La versión del programa no es válida."); }

}  // namespace

Result<SemanticVersion> parse_semantic_version(std::string_view text)
{
    SemanticVersion version;
    if (auto const plus = text.find('+'); plus != std::string_view::npos) {
        version.build = std::string(text.substr(plus + 1));
        if (!valid_label_text(version.build))
            return std::unexpected(bad_version());
        text = text.substr(0, plus);
    }
    if (auto const dash = text.find('-'); dash != std::string_view::npos) {
        version.pre_release = std::string(text.substr(dash + 1));
        if (!valid_label_text(version.pre_release))
            return std::unexpected(bad_version());
        text = text.substr(0, dash);
    }
    std::uint64_t* const parts[] = {&version.major, &version.minor, &version.patch};
    for (std::size_t i = 0; i < 3; ++i) {
        auto const dot = i < 2 ? text.find('.') : text.size();
        if (dot == std::string_view::npos)
            return std::unexpected(bad_version());
        auto const number = version_number(text.substr(0, dot));
        if (!number)
            return std::unexpected(bad_version());
        *parts[i] = *number;
        text = i < 2 ? text.substr(dot + 1) : std::string_view{};
    }
    return version;
}

std::vector<PolicyDirective> const& content_security_policy_directives()
{
    static std::vector<PolicyDirective> const directives{
        {"default-src", {"'self'"}},
        {"script-src", {"'self'"}},
        {"style-src", {"'self'", "'unsafe-inline'"}},
        {"img-src", {"'self'", "data:", "blob:"}},
        {"media-src", {"'self'", "blob:"}},
        {"connect-src", {"'self'"}},
        {"object-src", {"'none'"}},
        {"base-uri", {"'none'"}},
        {"frame-ancestors", {"'none'"}},
    };
    return directives;
}

std::string content_security_policy_text()
{
    std::string text;
    for (auto const& directive : content_security_policy_directives()) {
        if (!text.empty())
            text += "; ";
        text += directive.name;
        for (auto const source : directive.sources) {
            text += ' ';
            text += source;
        }
    }
    return text;
}

Result<ApplicationContext> build_application_context()
{
    ZOLK_TRY_ASSIGN(auto version, parse_semantic_version(kVersionText));
    return ApplicationContext{.product_name = std::string(kProductName),
                              .main_binary_name = std::string(kProductName),
                              .version_text = std::string(kVersionText),
                              .version = std::move(version),
                              .identifier = std::string(kApplicationIdentifier),
                              .package_name = "zolk-desktop",
                              .package_authors = {},
                              .package_description = {},
                              .content_security_policy = content_security_policy_text(),
                              .granted_commands = {}};
}

}  // namespace zolk::desktop
