#include "rpc_frame/frame_splitter.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace zolk::rpc_frame {

namespace {

// A buffer up to this size is kept for the next frame; a larger one, grown for a rare big answer, is
// released so that one long history read does not pin its memory for the life of the connection.
constexpr std::size_t kRetainedFrameCapacity = 1024 * 1024;

std::uint64_t saturating_add(std::uint64_t count, std::size_t n)
{
    auto const max = std::numeric_limits<std::uint64_t>::max();
    return n > max - count ? max : count + n;
}

}  // namespace

FrameSplitter::Step FrameSplitter::feed(std::string_view bytes)
{
    if (bytes.empty())
        return {};
    auto const* line_feed = static_cast<char const*>(std::memchr(bytes.data(), '\n', bytes.size()));
    std::size_t const n = line_feed != nullptr ? static_cast<std::size_t>(line_feed - bytes.data()) : bytes.size();
    std::string_view const frame_bytes = bytes.substr(0, n);

    m_scanner.feed(frame_bytes);
    m_byte_count = saturating_add(m_byte_count, n);
    if (line_feed == nullptr) {
        keep(frame_bytes);
        return {.consumed = n, .outcome = std::nullopt};
    }
    return {.consumed = n + 1, .outcome = end_frame(frame_bytes)};
}

FrameOutcome FrameSplitter::finish()
{
    FrameOutcome outcome = m_byte_count > 0 ? FrameOutcome(FrameInvalid{m_scanner.id()}) : FrameEndOfStream{};
    reset();
    return outcome;
}

void FrameSplitter::keep(std::string_view bytes)
{
    if (m_too_large || bytes.empty())
        return;
    std::size_t const needed = m_frame.size() + bytes.size();
    if (needed > kMaxFrameBytes) {
        m_too_large = true;
        std::vector<char>().swap(m_frame);
        return;
    }
    // Grown by hand: the library's doubling could reserve up to twice the limit for one frame.
    if (needed > m_frame.capacity())
        m_frame.reserve(std::min(std::max(needed, 2 * m_frame.capacity()), kMaxFrameBytes));
    m_frame.insert(m_frame.end(), bytes.begin(), bytes.end());
}

FrameOutcome FrameSplitter::end_frame(std::string_view last_bytes)
{
    std::optional<Json> message;
    if (!m_too_large && m_frame.empty()) {
        // The whole frame came in this call: parse it where it lies, without a copy.
        if (last_bytes.size() > kMaxFrameBytes)
            m_too_large = true;
        else
            message = parse_rpc_frame(last_bytes);
    } else {
        keep(last_bytes);
        if (!m_too_large)
            message = parse_rpc_frame({m_frame.data(), m_frame.size()});
    }
    FrameOutcome outcome = m_too_large ? FrameOutcome(FrameTooLarge{m_scanner.id()})
                           : message   ? FrameOutcome(FrameMessage{std::move(*message)})
                                       : FrameOutcome(FrameInvalid{m_scanner.id()});
    reset();
    return outcome;
}

void FrameSplitter::reset()
{
    m_scanner = FrameIdScanner{};
    m_byte_count = 0;
    m_too_large = false;
    if (m_frame.capacity() > kRetainedFrameCapacity)
        std::vector<char>().swap(m_frame);
    else
        m_frame.clear();
}

std::optional<Json> parse_rpc_frame(std::string_view frame)
{
    // The JSON library skips a leading byte-order mark; a frame is a JSON text and white space only.
    if (frame.starts_with("\xEF\xBB\xBF"))
        return std::nullopt;
    return parse_json(frame, kMaxFrameDepth);
}

}  // namespace zolk::rpc_frame
