// Finds the top-level `id` of an engine line while the line is read, in constant space, so that a line too
// large to keep (or one that is not JSON) can still be tied to the request that waits for it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zolk::rpc_frame {

// One scanner per line, made fresh at the start of the line and fed every byte of it (the line feed
// excluded), also the bytes of a line that is being dropped for its size. It is not a JSON parser: it follows
// strings, escapes and nesting just far enough to see the members of the outermost object, and keeps at most
// 128 bytes of a key and 32 bytes of the `id` value.
class FrameIdScanner {
public:
    // Takes the next bytes of the line; a line may arrive in any number of pieces.
    void feed(std::string_view bytes);

    // The unsigned 64-bit number of the last top-level `id` read so far, nothing when there is none or its
    // value is not such a number (a text, a negative or fractional number, an exponent, too many digits).
    [[nodiscard]] std::optional<std::uint64_t> id() const { return m_id; }

private:
    char const* skip_string(char const* p, char const* end);
    char const* read_key_bytes(char const* p, char const* end);
    void end_string();
    void structural_byte(char c);
    void depth_one_byte(char c);
    void finish_value_if_id();

    std::optional<std::uint64_t> m_id;
    std::uint64_t m_depth = 0;  // open objects and arrays; a hostile line can open millions
    // The key being read at depth 1, its opening quote included.
    std::array<char, 128> m_key{};
    std::uint8_t m_key_length = 0;
    // The bytes of the top-level value while the current key is `id`.
    std::array<char, 32> m_value{};
    std::uint8_t m_value_length = 0;
    // Only whether the current top-level key decodes to "id" matters, so the decoded text is not kept.
    bool m_key_is_id = false;
    bool m_in_string = false;
    bool m_after_backslash = false;
    bool m_capturing_key = false;
    bool m_expecting_key = false;
    bool m_after_key = false;  // a key was read at depth 1 and its colon has not come yet
};

}  // namespace zolk::rpc_frame
