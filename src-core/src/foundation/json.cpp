#include "foundation/json.hpp"

#include <limits>

namespace zolk {

namespace {

bool is_integer(Json const& v) { return v.is_number_integer(); }  // signed or unsigned storage

bool integers_equal(Json const& a, Json const& b)
{
    if (a.is_number_unsigned() && b.is_number_unsigned())
        return a.get<std::uint64_t>() == b.get<std::uint64_t>();
    if (!a.is_number_unsigned() && !b.is_number_unsigned())
        return a.get<std::int64_t>() == b.get<std::int64_t>();
    // One unsigned, one signed: equal only when the signed one is non-negative and the values match.
    auto const& u = a.is_number_unsigned() ? a : b;
    auto const& s = a.is_number_unsigned() ? b : a;
    auto const sv = s.get<std::int64_t>();
    return sv >= 0 && static_cast<std::uint64_t>(sv) == u.get<std::uint64_t>();
}

}  // namespace

bool json_strict_equal(Json const& a, Json const& b)
{
    if (is_integer(a) || is_integer(b))
        return is_integer(a) && is_integer(b) && integers_equal(a, b);
    if (a.type() != b.type())
        return false;
    switch (a.type()) {
    case Json::value_t::array: {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!json_strict_equal(a[i], b[i]))
                return false;
        }
        return true;
    }
    case Json::value_t::object: {
        if (a.size() != b.size())
            return false;
        auto ia = a.begin();
        auto ib = b.begin();
        for (; ia != a.end(); ++ia, ++ib) {
            if (ia.key() != ib.key() || !json_strict_equal(ia.value(), ib.value()))
                return false;
        }
        return true;
    }
    default:
        return a == b;
    }
}

std::string compact_json(Json const& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string compact_json(OrderedJson const& value)
{
    return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

std::size_t json_text_depth(std::string_view text)
{
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool in_string = false;
    bool escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        switch (c) {
        case '"':
            in_string = true;
            break;
        case '[':
        case '{':
            deepest = std::max(deepest, ++depth);
            break;
        case ']':
        case '}':
            if (depth > 0)
                --depth;
            break;
        default:
            break;
        }
    }
    return deepest;
}

std::optional<Json> parse_json(std::string_view text, std::size_t max_depth)
{
    if (json_text_depth(text) > max_depth)
        return std::nullopt;
    auto parsed = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded())
        return std::nullopt;
    return parsed;
}

bool json_items_any_id(std::span<Json const> items, std::string_view id)
{
    for (auto const& item : items) {
        if (!item.is_object())
            continue;
        auto it = item.find("id");
        if (it != item.end() && it->is_string() && it->get_ref<std::string const&>() == id)
            return true;
    }
    return false;
}

Json const& json_member(Json const& object, std::string_view name)
{
    static Json const null_value;
    if (!object.is_object())
        return null_value;
    auto const it = object.find(name);
    return it == object.end() ? null_value : *it;
}

std::uint64_t json_unsigned_or_zero(Json const& value)
{
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>();
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(value.get<std::int64_t>());
    return 0;
}

std::optional<std::int64_t> json_signed_integer(Json const& value)
{
    if (value.is_number_unsigned()) {
        auto const number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    return std::nullopt;
}

std::optional<std::string_view> json_text_member(Json const& object, std::string_view name)
{
    auto const& member = json_member(object, name);
    if (!member.is_string())
        return std::nullopt;
    return std::string_view(member.get_ref<std::string const&>());
}

std::optional<std::string> json_string_member(Json const& object, std::string_view name)
{
    if (!object.is_object())
        return std::nullopt;
    auto it = object.find(name);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

}  // namespace zolk
