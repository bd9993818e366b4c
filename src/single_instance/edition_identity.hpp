// Which edition of the program is running (stable, QA, development), named from its bundle identifier. The same
// record names the single-instance channel, the default-browser registration and the window state, so two
// editions of the same user run side by side without meeting.
#pragma once

#include <string>
#include <string_view>

namespace zolk::desktop {

inline constexpr std::string_view kStableBundleIdentifier = "com.velmorant.zolk";

struct EditionIdentity {
    std::string display_name;       // "Zolk", "Zolk QA", "Zolk DEV"
    std::string url_prog_id;        // "Zolk.URL", "ZolkQA.URL", "ZolkDEV.URL"
    std::string bundle_identifier;  // as given

    bool operator==(EditionIdentity const&) const = default;
};

// The QA and development identifiers are recognised as whole texts, case-sensitively; every other identifier is
// the stable edition.
[[nodiscard]] EditionIdentity edition_identity(std::string_view bundle_identifier);

}  // namespace zolk::desktop
