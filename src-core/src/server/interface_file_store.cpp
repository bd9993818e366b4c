#include "server/interface_file_store.hpp"

#include <brotli/decode.h>

#include "server/interface_path_hash.hpp"
#include "server/percent_decode.hpp"

namespace zolk::server {

namespace {

constexpr std::string_view kIndexPage = "/index.html";

bool ends_with(std::string_view text, std::string_view end)
{
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// The policy with `hashes` added to the end of its script-src directive; the other directives as they were.
std::string policy_with_script_hashes(std::string_view policy, std::vector<std::string> const& hashes)
{
    std::string out;
    std::size_t start = 0;
    while (start <= policy.size()) {
        auto const end = std::min(policy.find(';', start), policy.size());
        std::string_view const piece = policy.substr(start, end - start);
        out += piece;
        auto const directive = trim(piece);
        if (directive == "script-src" || directive.starts_with("script-src ")) {
            for (auto const& hash : hashes) {
                out += ' ';
                out += hash;
            }
        }
        if (end == policy.size())
            break;
        out += ';';
        start = end + 1;
    }
    return out;
}

}  // namespace

EmbeddedInterfaceFile const* InterfaceFileStore::find(std::string_view path) const
{
    if (m_table.files.empty() || m_table.bucket_seeds.empty() || m_table.slots.empty())
        return nullptr;
    auto const bucket = interface_path_hash(path, 0) % m_table.bucket_seeds.size();
    auto const slot = interface_path_hash(path, m_table.bucket_seeds[bucket]) % m_table.slots.size();
    auto const index = m_table.slots[slot];
    if (index < 0 || static_cast<std::size_t>(index) >= m_table.files.size())
        return nullptr;
    auto const& file = m_table.files[static_cast<std::size_t>(index)];
    return file.path == path ? &file : nullptr;
}

std::optional<InterfaceFile> InterfaceFileStore::lookup(std::string_view path) const
{
    auto const* file = find(path);
    if (file == nullptr || file->offset + file->compressed_size > m_table.blob.size())
        return std::nullopt;
    std::string bytes(file->size, '\0');
    std::size_t decoded = bytes.size();
    auto const result = BrotliDecoderDecompress(file->compressed_size, m_table.blob.data() + file->offset, &decoded,
                                                reinterpret_cast<std::uint8_t*>(bytes.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != file->size)
        return std::nullopt;
    return InterfaceFile{.path = file->path, .bytes = std::move(bytes), .media_type = file->media_type};
}

std::vector<InterfaceEntry> InterfaceFileStore::entries() const
{
    std::vector<InterfaceEntry> entries;
    entries.reserve(m_table.files.size());
    for (auto const& file : m_table.files)
        entries.push_back(InterfaceEntry{.path = file.path,
                                         .compressed = m_table.blob.subspan(file.offset, file.compressed_size)});
    return entries;
}

std::vector<std::string> InterfaceFileStore::page_hashes(std::string_view page) const
{
    std::vector<std::string> hashes(m_table.script_hashes.begin(), m_table.script_hashes.end());
    for (auto const& known : m_table.pages) {
        if (known.path == page)
            hashes.insert(hashes.end(), known.script_hashes.begin(), known.script_hashes.end());
    }
    return hashes;
}

std::optional<AppProtocolAnswer> answer_app_protocol(InterfaceFileStore const& store, std::string_view request_path,
                                                     std::string_view configured_policy)
{
    if (request_path.ends_with('/'))
        request_path.remove_suffix(1);
    std::string path = percent_decode(request_path);
    if (path.starts_with('/'))
        path.erase(0, 1);

    std::optional<InterfaceFile> file;
    if (path.empty()) {
        file = store.lookup(kIndexPage);
    } else {
        std::string const key = "/" + path;
        for (std::string const& candidate : {key, key + ".html", key + "/index.html", std::string(kIndexPage)}) {
            file = store.lookup(candidate);
            if (file)
                break;
        }
    }
    if (!file)
        return std::nullopt;

    AppProtocolAnswer answer{.file = std::move(*file), .content_security_policy = std::nullopt};
    if (ends_with(answer.file.path, ".html"))
        answer.content_security_policy =
            policy_with_script_hashes(configured_policy, store.page_hashes(answer.file.path));
    return answer;
}

}  // namespace zolk::server
