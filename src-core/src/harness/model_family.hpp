// A model id read as a family and a version, so ids of one model line compare by version: "gpt-5.1-codex" is the
// family "gpt codex" at version 5.1.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zolk::harness {

struct ModelFamily {
    std::string name;                     // the name words, ASCII lower case, joined with one space; may be empty
    std::vector<std::uint32_t> versions;  // the pieces of one to three digits, in order

    bool operator==(ModelFamily const&) const = default;
};

// Splits the ASCII-lower-cased id at "-", "." and "_", dropping empty pieces. Digit pieces of one to three digits
// are versions; longer ones (date stamps) are dropped; every other piece is a name word.
[[nodiscard]] ModelFamily parse_model_family(std::string_view model_id);

}  // namespace zolk::harness
