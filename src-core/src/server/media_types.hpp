// The media type of an interface file, told by its file name's extension. One table serves the files on disk and
// the copy stored in the executable, so both answer a file with the same Content-Type.
#pragma once

#include <string_view>

namespace zolk::server {

inline constexpr std::string_view kOctetStream = "application/octet-stream";

// The standard type for the extension after the name's last "." (letter case ignored); "application/octet-stream"
// for a name without one or with an extension outside the table. Text types carry "; charset=utf-8".
[[nodiscard]] std::string_view media_type_for_name(std::string_view name);

}  // namespace zolk::server
