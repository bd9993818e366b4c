// A model id read as a family and a version, so that ids of one model line compare by version: "gpt-6.1-sol" is
// the family "gpt sol" at version 6.1. Engines rename their models over time (new versions, dated snapshots), and
// an id the person stored, or a built-in default, may no longer be listed; the family finds what stands for it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zolk::model_family {

struct ModelFamily {
    std::string name;                     // the name words, ASCII lower case, joined with one space; may be empty
    std::vector<std::uint32_t> versions;  // the pieces of one to three digits, in order

    bool operator==(ModelFamily const&) const = default;
};

// Splits the ASCII-lower-cased id at "-", "." and "_", dropping empty pieces. Digit pieces of one to three digits
// are versions; longer ones (date stamps) are dropped; every other piece is a name word.
[[nodiscard]] ModelFamily parse_model_family(std::string_view model_id);

// The two ids' family names are equal byte for byte; versions are not compared.
[[nodiscard]] bool same_model_family(std::string_view a, std::string_view b);

// Part by part from the first, a missing part counting as 0: negative when `a` is older than `b`, positive when
// newer, 0 for equal versions (6 and 6.0 are equal).
[[nodiscard]] int compare_model_versions(std::vector<std::uint32_t> const& a, std::vector<std::uint32_t> const& b);

}  // namespace zolk::model_family
