// Builds the table of interface files that the executable carries: every regular file under the interface folder,
// each compressed as one Brotli stream (identical files share a stream), the media type of each, the
// Content-Security-Policy hash source of every script, and a perfect-hash index over the paths. The build runs it
// through the embed-interface tool, which writes the table out as a C++ source and a blob of streams.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace zolk::interface_embedder {

struct BuiltFile {
    std::string path;  // "/" and the path inside the folder, forward slashes, case as written
    std::size_t stream = 0;  // index into BuiltTable::streams
    std::uint64_t size = 0;  // uncompressed bytes
    std::string media_type;
};

struct BuiltStream {
    std::uint64_t offset = 0;  // in BuiltTable::blob
    std::uint64_t size = 0;
};

struct BuiltTable {
    std::vector<BuiltFile> files;  // in ascending byte order of their paths
    std::vector<BuiltStream> streams;
    std::string blob;                         // every stream, one after the other
    std::vector<std::uint32_t> bucket_seeds;  // index: a path's bucket picks the seed that places it
    std::vector<std::int32_t> slots;          // index: a slot holds a file's index, or -1
    std::vector<std::string> script_hashes;   // "'sha256-…'" of every ".js" file, in path order
    std::vector<std::string> pages;           // the ".html" paths; none has inline scripts of its own
};

// Reads the folder (which must exist) and builds the table. A symbolic link, or an entry that is neither a folder
// nor a regular file, is refused: what the executable carries must be what the folder plainly holds.
[[nodiscard]] std::expected<BuiltTable, std::string> build_interface_table(std::filesystem::path const& folder);

// The C++ source that defines `zolk::server::embedded_interface_table()` over this table, with the streams taken
// from `blob_path` at assembly time. The blob's digest is written into the source, so a changed blob always
// changes the source (a compiler cache keys on the source, not on the included blob).
[[nodiscard]] std::string table_source(BuiltTable const& table, std::filesystem::path const& blob_path);

}  // namespace zolk::interface_embedder
