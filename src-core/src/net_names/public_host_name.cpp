#include "net_names/public_host_name.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace zolk::net_names {

namespace {

constexpr std::size_t kMaxNameBytes = 253;
constexpr std::size_t kMaxLabelBytes = 63;

// Top-level names that never reach the public DNS: private networks, special-use and documentation names.
constexpr std::array<std::string_view, 13> kReservedTopLevel = {
    "lan",     "home",    "corp",    "test",     "arpa",     "local",     "onion",
    "private", "invalid", "example", "internal", "intranet", "localhost",
};

bool is_lower_letter(char c) { return c >= 'a' && c <= 'z'; }
bool is_label_char(char c) { return is_lower_letter(c) || (c >= '0' && c <= '9') || c == '-'; }

bool is_valid_label(std::string_view label)
{
    if (label.empty() || label.size() > kMaxLabelBytes || label.front() == '-' || label.back() == '-')
        return false;
    return std::all_of(label.begin(), label.end(), is_label_char);
}

std::vector<std::string_view> split_labels(std::string_view text)
{
    std::vector<std::string_view> labels;
    for (;;) {
        auto const dot = text.find('.');
        labels.push_back(text.substr(0, dot));
        if (dot == std::string_view::npos)
            return labels;
        text.remove_prefix(dot + 1);
    }
}

}  // namespace

bool is_public_host_name(std::string_view text)
{
    if (text.size() > kMaxNameBytes)
        return false;
    auto const labels = split_labels(text);
    if (labels.size() < 2 || !std::all_of(labels.begin(), labels.end(), is_valid_label))
        return false;
    auto const top = labels.back();
    if (top.size() < 2 || !std::all_of(top.begin(), top.end(), is_lower_letter))
        return false;
    return std::find(kReservedTopLevel.begin(), kReservedTopLevel.end(), top) == kReservedTopLevel.end();
}

}  // namespace zolk::net_names
