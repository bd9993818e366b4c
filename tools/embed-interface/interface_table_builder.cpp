#include "interface_table_builder.hpp"

#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <system_error>

#include "server/interface_path_hash.hpp"
#include "server/media_types.hpp"

namespace zolk::interface_embedder {

namespace {

using Digest = std::array<unsigned char, SHA256_DIGEST_LENGTH>;

Digest sha256_of(std::string const& bytes)
{
    Digest digest{};
    SHA256(reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size(), digest.data());
    return digest;
}

std::string hex_of(Digest const& digest)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : digest) {
        text += kHex[byte >> 4];
        text += kHex[byte & 0x0f];
    }
    return text;
}

std::string base64_of(Digest const& digest)
{
    std::string text(4 * ((digest.size() + 2) / 3), '\0');
    int const written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), digest.data(),
                                        static_cast<int>(digest.size()));
    text.resize(static_cast<std::size_t>(written));
    return text;
}

std::expected<std::string, std::string> read_file(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::unexpected("cannot open " + path.string());
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad())
        return std::unexpected("cannot read " + path.string());
    return bytes;
}

std::expected<std::string, std::string> brotli_compress(std::string const& bytes)
{
    std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 64, '\0');
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                               reinterpret_cast<std::uint8_t const*>(bytes.data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data())))
        return std::unexpected(std::string("brotli compression failed"));
    out.resize(size);
    return out;
}

bool ends_with(std::string_view text, std::string_view end)
{
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Hash and displace: the paths are spread over buckets by one hash; each bucket, largest first, gets the first
// seed that puts all its paths in free slots of their own.
std::expected<void, std::string> build_index(BuiltTable& table)
{
    std::size_t const count = table.files.size();
    std::size_t const bucket_count = std::max<std::size_t>(1, (count + 3) / 4);
    std::size_t const slot_count = count + count / 4 + 1;
    table.bucket_seeds.assign(bucket_count, 0);
    table.slots.assign(slot_count, -1);

    std::vector<std::vector<std::int32_t>> buckets(bucket_count);
    for (std::size_t i = 0; i < count; ++i)
        buckets[server::interface_path_hash(table.files[i].path, 0) % bucket_count].push_back(
            static_cast<std::int32_t>(i));
    std::vector<std::size_t> order(bucket_count);
    for (std::size_t b = 0; b < bucket_count; ++b)
        order[b] = b;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });

    for (std::size_t const b : order) {
        if (buckets[b].empty())
            continue;
        bool placed = false;
        for (std::uint32_t seed = 1; seed < 10'000'000 && !placed; ++seed) {
            std::vector<std::size_t> chosen;
            for (std::int32_t const file : buckets[b]) {
                std::size_t const slot =
                    server::interface_path_hash(table.files[static_cast<std::size_t>(file)].path, seed) % slot_count;
                if (table.slots[slot] != -1 || std::find(chosen.begin(), chosen.end(), slot) != chosen.end())
                    break;
                chosen.push_back(slot);
            }
            if (chosen.size() != buckets[b].size())
                continue;
            for (std::size_t k = 0; k < chosen.size(); ++k)
                table.slots[chosen[k]] = buckets[b][k];
            table.bucket_seeds[b] = seed;
            placed = true;
        }
        if (!placed)
            return std::unexpected(std::string("no seed places every path of a bucket"));
    }
    return {};
}

// Escapes a text for a C++ string literal: quotes, backslashes and every byte outside printable ASCII.
std::string cpp_literal(std::string_view text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7f && c != '?') {
            out += static_cast<char>(c);
        } else {
            static constexpr char kOctal[] = "01234567";
            out += '\\';
            out += kOctal[(c >> 6) & 7];
            out += kOctal[(c >> 3) & 7];
            out += kOctal[c & 7];
        }
    }
    return out + "\"";
}

}  // namespace

std::expected<BuiltTable, std::string> build_interface_table(std::filesystem::path const& folder)
{
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec))
        return std::unexpected("no interface folder at " + folder.string());

    std::vector<std::pair<std::string, std::filesystem::path>> found;
    std::filesystem::recursive_directory_iterator it(folder, ec);
    if (ec)
        return std::unexpected("cannot list " + folder.string());
    for (; it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (ec)
            return std::unexpected("cannot list " + folder.string());
        auto const status = it->symlink_status(ec);
        if (ec)
            return std::unexpected("cannot read " + it->path().string());
        if (std::filesystem::is_directory(status))
            continue;
        if (!std::filesystem::is_regular_file(status))
            return std::unexpected("not a plain file: " + it->path().string());
        found.emplace_back("/" + it->path().lexically_relative(folder).generic_string(), it->path());
    }
    std::sort(found.begin(), found.end());

    BuiltTable table;
    std::map<Digest, std::size_t> stream_of_content;
    for (auto const& [path, file] : found) {
        auto bytes = read_file(file);
        if (!bytes)
            return std::unexpected(bytes.error());
        Digest const digest = sha256_of(*bytes);
        auto [known, added] = stream_of_content.try_emplace(digest, table.streams.size());
        if (added) {
            auto compressed = brotli_compress(*bytes);
            if (!compressed)
                return std::unexpected(compressed.error());
            table.streams.push_back(BuiltStream{.offset = table.blob.size(), .size = compressed->size()});
            table.blob += *compressed;
        }
        table.files.push_back(BuiltFile{.path = path,
                                        .stream = known->second,
                                        .size = bytes->size(),
                                        .media_type = std::string(server::media_type_for_name(path))});
        if (ends_with(path, ".js"))
            table.script_hashes.push_back("'sha256-" + base64_of(digest) + "'");
        if (ends_with(path, ".html"))
            table.pages.push_back(path);
    }
    auto indexed = build_index(table);
    if (!indexed)
        return std::unexpected(indexed.error());
    return table;
}

std::string table_source(BuiltTable const& table, std::filesystem::path const& blob_path)
{
    std::ostringstream out;
    out << "// Generated by tools/embed-interface from the interface folder; rebuild, do not edit.\n"
           "#include <cstdint>\n#include <string_view>\n\n#include \"server/interface_file_store.hpp\"\n\n";
    out << "// The streams' digest (SHA-256): " << hex_of(sha256_of(table.blob)) << "\n";
    std::string incbin;
    if (!table.blob.empty()) {
        std::string quoted_path;
        for (char c : blob_path.string()) {
            if (c == '"' || c == '\\')
                quoted_path += '\\';
            quoted_path += c;
        }
        incbin = ".incbin \"" + quoted_path + "\"\n";
    }
    out << "asm(" << cpp_literal(".section .rodata\n.balign 16\n.globl zolk_embedded_interface_blob\n"
                                 ".hidden zolk_embedded_interface_blob\nzolk_embedded_interface_blob:\n" +
                                 incbin + ".byte 0\n.previous\n")
        << ");\n";
    out << "extern \"C\" unsigned char const zolk_embedded_interface_blob[];\n\n";
    out << "namespace zolk::server {\n\nnamespace {\n\n";

    out << "constexpr EmbeddedInterfaceFile kFiles[] = {\n";
    for (auto const& file : table.files) {
        auto const& stream = table.streams[file.stream];
        out << "    {" << cpp_literal(file.path) << ", " << stream.offset << "u, " << stream.size << "u, "
            << file.size << "u, " << cpp_literal(file.media_type) << "},\n";
    }
    if (table.files.empty())
        out << "    {\"\", 0u, 0u, 0u, \"\"},\n";
    out << "};\n\n";

    out << "constexpr std::uint32_t kBucketSeeds[] = {";
    for (auto seed : table.bucket_seeds)
        out << seed << "u, ";
    out << "};\n";
    out << "constexpr std::int32_t kSlots[] = {";
    for (auto slot : table.slots)
        out << slot << ", ";
    out << "};\n\n";

    out << "constexpr std::string_view kScriptHashes[] = {\n";
    for (auto const& hash : table.script_hashes)
        out << "    " << cpp_literal(hash) << ",\n";
    if (table.script_hashes.empty())
        out << "    \"\",\n";
    out << "};\n\n";

    out << "constexpr EmbeddedInterfacePage kPages[] = {\n";
    for (auto const& page : table.pages)
        out << "    {" << cpp_literal(page) << ", {}},\n";
    if (table.pages.empty())
        out << "    {\"\", {}},\n";
    out << "};\n\n}  // namespace\n\n";

    out << "EmbeddedInterfaceTable embedded_interface_table()\n{\n"
           "    return EmbeddedInterfaceTable{\n"
        << "        .files = std::span(kFiles, " << table.files.size() << "),\n"
        << "        .blob = std::span(zolk_embedded_interface_blob, " << table.blob.size() << "),\n"
        << "        .bucket_seeds = kBucketSeeds,\n"
        << "        .slots = kSlots,\n"
        << "        .script_hashes = std::span(kScriptHashes, " << table.script_hashes.size() << "),\n"
        << "        .pages = std::span(kPages, " << table.pages.size() << "),\n"
        << "    };\n}\n\n}  // namespace zolk::server\n";
    return out.str();
}

}  // namespace zolk::interface_embedder
