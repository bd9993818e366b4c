// Percent-decoding of request paths and query texts, as browsers and HTTP libraries write them.
#pragma once

#include <string>
#include <string_view>

namespace zolk::server {

enum class PlusMeans {
    Plus,   // paths: "+" stays "+"
    Space,  // application/x-www-form-urlencoded: "+" stands for a space
};

// Every "%" followed by two hex digits becomes that byte; a "%" without them stays as written. The result may hold
// any byte (NUL and invalid UTF-8 included): callers decide what they accept.
[[nodiscard]] std::string percent_decode(std::string_view text, PlusMeans plus = PlusMeans::Plus);

}  // namespace zolk::server
