// The interface files carried inside the executable: one table, filled at build time from the interface folder
// (tools/embed-interface), each file a Brotli stream, found through a perfect-hash index. The desktop web-view
// framework answers its own application protocol from this store; the local server never does (it serves the
// folder beside the executable). Immutable; any thread may read it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zolk::server {

// One file of the table: where its stream lies in the blob, and what it holds.
struct EmbeddedInterfaceFile {
    std::string_view path;  // "/" and the path inside the interface folder, e.g. "/assets/i18n/es.json"
    std::uint64_t offset;   // of its Brotli stream in the blob; identical files share one stream
    std::uint64_t compressed_size;
    std::uint64_t size;  // uncompressed
    std::string_view media_type;
};

// An HTML page with the hash sources of its own inline scripts.
struct EmbeddedInterfacePage {
    std::string_view path;
    std::span<std::string_view const> script_hashes;
};

// A view of a table: the generated one of the build, or one that a test builds.
struct EmbeddedInterfaceTable {
    std::span<EmbeddedInterfaceFile const> files;
    std::span<unsigned char const> blob;
    std::span<std::uint32_t const> bucket_seeds;  // per bucket: the seed that places the bucket's paths
    std::span<std::int32_t const> slots;          // per slot: a file's index, or -1
    std::span<std::string_view const> script_hashes;  // "'sha256-…'" of every ".js" file
    std::span<EmbeddedInterfacePage const> pages;
};

// The table of this build (generated source).
[[nodiscard]] EmbeddedInterfaceTable embedded_interface_table();

struct InterfaceFile {
    std::string_view path;
    std::string bytes;  // uncompressed
    std::string_view media_type;
};

struct InterfaceEntry {
    std::string_view path;
    std::span<unsigned char const> compressed;
};

class InterfaceFileStore {
public:
    // The table must outlive the store (the generated one lives as long as the program).
    explicit InterfaceFileStore(EmbeddedInterfaceTable table) : m_table(table) {}

    // The file at `path` (stored form, with the leading "/"), decompressed anew at each call; nothing when no entry
    // has that path, or when its stream does not decompress to the recorded size.
    [[nodiscard]] std::optional<InterfaceFile> lookup(std::string_view path) const;

    // Every (path, compressed bytes) pair, in ascending order of the paths.
    [[nodiscard]] std::vector<InterfaceEntry> entries() const;

    // The script hashes of every script file, then the page's own list (empty for a page without inline scripts
    // and for a path that is no page).
    [[nodiscard]] std::vector<std::string> page_hashes(std::string_view page) const;

private:
    [[nodiscard]] EmbeddedInterfaceFile const* find(std::string_view path) const;

    EmbeddedInterfaceTable m_table;
};

// How the framework's application protocol answers a request from the store.
struct AppProtocolAnswer {
    InterfaceFile file;
    // For an HTML page: the configured policy with the page's hashes added to `script-src` after 'self'.
    std::optional<std::string> content_security_policy;
};

// Drops one trailing "/" of the request path and percent-decodes it; the empty path stands for "index.html".
// The file is looked up under the path, then the path with ".html", then with "/index.html", then "/index.html";
// nothing only when the store has no "/index.html". `configured_policy` is the application's policy, whose
// `script-src` directive receives the page's hashes.
[[nodiscard]] std::optional<AppProtocolAnswer> answer_app_protocol(InterfaceFileStore const& store,
                                                                   std::string_view request_path,
                                                                   std::string_view configured_policy);

}  // namespace zolk::server
