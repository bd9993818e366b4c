#include "server/chat_event_frame.hpp"

#include <array>
#include <charconv>

namespace zolk::server {

void append_event_frame(std::string& out, ChatEventFrame const& frame)
{
    out += "event: ";
    out += frame.event;
    out += '\n';
    if (frame.id) {
        std::array<char, 24> digits{};
        auto const end = std::to_chars(digits.data(), digits.data() + digits.size(), *frame.id).ptr;
        out += "id: ";
        out.append(digits.data(), end);
        out += '\n';
    }
    out += "data: ";
    out += frame.data;
    out += "\n\n";
}

}  // namespace zolk::server
