// A file sent as a whole answer, with the headers that keep a browser from running or sniffing it.
#pragma once

#include <string>
#include <string_view>

#include "foundation/result.hpp"
#include "server/answer.hpp"

namespace zolk::server {

enum class Disposition {
    Inline,
    Attachment,
};

struct FileAnswerInput {
    std::string bytes;
    std::string name;             // the file name the browser is told
    std::string_view media_type;  // from the caller's fixed table of media types
    Disposition disposition = Disposition::Inline;
};

// Status 200 with the bytes; Content-Type the media type; Content-Disposition `inline` or `attachment` with
// `filename="…"`; Cache-Control "private, no-store"; "x-content-type-options" "nosniff";
// "content-security-policy" "default-src 'none'; sandbox". Inside the quoted file name a double quote and a
// backslash are each written after a backslash (a quoted-pair), so the name can never end the quoted text and add
// parameters of its own; bytes of 0x80 and above pass unchanged.
// Errors: image_invalid (409, the generic sentence) when the name holds a control character (below 0x20 other than
// tab, or 0x7F), which cannot stand in a header; the bytes are dropped.
[[nodiscard]] Result<Answer> file_answer(FileAnswerInput input);

}  // namespace zolk::server
