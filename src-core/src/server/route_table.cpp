#include "server/route_table.hpp"

#include "foundation/path_text.hpp"

namespace zolk::server {

namespace {

constexpr std::uint8_t kGet = static_cast<std::uint8_t>(RouteMethod::Get);
constexpr std::uint8_t kPost = static_cast<std::uint8_t>(RouteMethod::Post);
constexpr std::optional<std::uint64_t> kDefault = kDefaultBodyLimit;
constexpr std::optional<std::uint64_t> kNoLimit = std::nullopt;
constexpr std::optional<std::uint64_t> k35MiB = 35ULL * 1024 * 1024;
constexpr std::optional<std::uint64_t> k16MiB = 16ULL * 1024 * 1024;
constexpr std::optional<std::uint64_t> k2MiB = 2ULL * 1024 * 1024;

bool is_binding(std::string_view piece)
{
    return piece.size() >= 2 && piece.front() == '{' && piece.back() == '}';
}

bool is_catch_all(std::string_view piece)
{
    return is_binding(piece) && piece.size() >= 3 && piece[1] == '*';
}

// How well a row fits: a row without catch-all first, then the fixed segments, position by position.
struct Fit {
    bool catch_all = false;
    std::vector<bool> fixed;

    [[nodiscard]] bool better_than(Fit const& other) const
    {
        if (catch_all != other.catch_all)
            return !catch_all;
        for (std::size_t i = 0; i < fixed.size() && i < other.fixed.size(); ++i) {
            if (fixed[i] != other.fixed[i])
                return fixed[i];
        }
        return fixed.size() > other.fixed.size();
    }
};

std::optional<std::pair<Fit, RouteMatch>> fit(RouteRow const& row, std::size_t index, std::string_view path)
{
    auto const pattern = split_request_path(row.pattern);
    auto const segments = split_request_path(path);
    RouteMatch match{.row = index, .params = {}};
    Fit fit;
    std::size_t offset = 0;  // of the current segment in `path`
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        std::string_view const want = pattern[i];
        if (is_catch_all(want)) {
            if (offset >= path.size())
                return std::nullopt;
            match.params.emplace_back(want.substr(2, want.size() - 3), path.substr(offset));
            fit.catch_all = true;
            return std::pair{std::move(fit), std::move(match)};
        }
        if (i >= segments.size())
            return std::nullopt;
        std::string_view const have = segments[i];
        if (is_binding(want)) {
            if (have.empty())
                return std::nullopt;
            match.params.emplace_back(want.substr(1, want.size() - 2), have);
            fit.fixed.push_back(false);
        } else {
            if (have != want)
                return std::nullopt;
            fit.fixed.push_back(true);
        }
        offset += have.size() + 1;
    }
    if (segments.size() != pattern.size())
        return std::nullopt;
    return std::pair{std::move(fit), std::move(match)};
}

}  // namespace

std::vector<RouteRow> api_route_table()
{
    auto row = [](std::string_view pattern, std::uint8_t methods, std::optional<std::uint64_t> limit) {
        return RouteRow{.pattern = pattern, .methods = methods, .body_limit = limit, .on_get = {}, .on_post = {}};
    };
    return {
        row("/complementos/return", kGet, kDefault),
        row("/api/v2/integrations/{id}/logo", kGet, kDefault),
        row("/api/bootstrap", kGet, kDefault),
        row("/api/v2/chats/{cid}/events", kGet, kDefault),
        row("/api/v2/chats/{cid}/history", kGet, kDefault),
        row("/api/v2/chats/{cid}/history/item", kGet, kDefault),
        row("/api/v2/chats/{cid}/media/{id}/{mode}", kGet, kDefault),
        row("/api/v2/chats/{cid}/tool-images/{sha}", kGet, kDefault),
        row("/api/v2/chats/{cid}/answer-media/{id}", kGet, kDefault),
        row("/api/v2/chats/{cid}/images/{id}/{mode}", kGet, kDefault),
        row("/api/v2/chats/{cid}/attachments", kGet, kDefault),
        row("/api/v2/imports/assets/{id}", kGet, kDefault),
        row("/api/v2/attachments/{id}/preview", kGet, kDefault),
        row("/api/v2/attachments/upload", kPost, kNoLimit),
        row("/api/v2/attachments/annotation", kPost, k35MiB),
        row("/api/v2/attachments", kPost, k35MiB),
        row("/api/v2/dictation/transcribe", kPost, k16MiB),
        row("/api/v2/voice", kGet, kDefault),
        row("/api/v2/voice/settings", kPost, kDefault),
        row("/api/v2/voice/speak", kPost, kDefault),
        row("/api/v2/voice/log", kPost, kDefault),
        row("/api/v2/voice/usage", kGet, kDefault),
        row("/api/v2/voice/topup", kPost, kDefault),
        row("/api/v2/voice/design", kPost, kDefault),
        row("/api/v2/voice/choose", kPost, k2MiB),
        row("/api/v2/chats/{cid}/programs", kGet | kPost, kDefault),
        row("/api/v2/programs/agent", kGet, kDefault),
        row("/api/v2/chats/{cid}/browser-permissions", kGet | kPost, kDefault),
        row("/api/v2/chats/{cid}/browser-capabilities", kGet, kDefault),
        row("/api/v2/mod-state/{id}", kPost, kDefault),
        row("/h/{token}", kPost, kNoLimit),
        row("/api/v2/mods/events", kGet, kDefault),
        row("/api/v2/{*path}", kGet | kPost, kDefault),
    };
}

std::optional<RouteMatch> match_route(std::vector<RouteRow> const& rows, std::string_view path)
{
    std::optional<std::pair<Fit, RouteMatch>> best;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto candidate = fit(rows[i], i, path);
        if (candidate && (!best || candidate->first.better_than(best->first)))
            best = std::move(candidate);
    }
    if (!best)
        return std::nullopt;
    return std::move(best->second);
}

std::string_view allowed_methods(RouteRow const& row)
{
    if (row.takes(RouteMethod::Get) && row.takes(RouteMethod::Post))
        return "GET,HEAD,POST";
    return row.takes(RouteMethod::Get) ? "GET,HEAD" : "POST";
}

}  // namespace zolk::server
