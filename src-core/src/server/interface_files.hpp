// The fallback of the local server: every request that no route takes is answered from the interface folder (the
// folder "ui-dist" beside the executable). The folder is read at each request; nothing is cached. Files are opened
// beneath the folder's descriptor without following any symbolic link, so a request can never reach a file outside
// it.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "server/answer.hpp"

namespace zolk::server {

struct InterfaceFileRequest {
    std::string_view method;  // exactly as sent
    std::string_view target;  // the raw request target, query included
    std::optional<std::string_view> range;
    std::optional<std::string_view> if_modified_since;
    std::optional<std::string_view> if_unmodified_since;
};

// Blocking (opens and reads files): callers run it on the pool for blocking work.
// - Methods other than GET and HEAD: 405, Allow "GET,HEAD".
// - The path is percent-decoded; one that is not UTF-8, holds a NUL byte or a ".." step: 404.
// - A folder: with a trailing "/", its "index.html"; without, a 307 redirect to the path with "/" added.
// - A file: 200 with Content-Type by extension, Content-Length, Last-Modified and Accept-Ranges "bytes"; one byte
//   range answers 206 (416 when it cannot be met, or for several ranges); If-Modified-Since for an unchanged file
//   answers 304; a failing If-Unmodified-Since answers 412. HEAD: the same status and headers, no body.
// - Nothing there (or a symbolic link, a special file, a file with several links): 404, empty body. A file that
//   cannot be read once found: 500, empty body.
[[nodiscard]] Answer answer_interface_file(std::filesystem::path const& folder, InterfaceFileRequest const& request);

}  // namespace zolk::server
