#include "service/routes/route_match.hpp"

namespace zolk::service {

namespace {

bool is_placeholder(std::string_view piece)
{
    return piece.size() >= 2 && piece.front() == '{' && piece.back() == '}';
}

// The next piece of `form` from `at`, moving `at` past it and its "/"; npos once the form is used up.
std::string_view next_piece(std::string_view form, std::size_t& at)
{
    auto const slash = form.find('/', at);
    auto const piece = form.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at);
    at = slash == std::string_view::npos ? std::string_view::npos : slash + 1;
    return piece;
}

}  // namespace

PathForm path_form(std::string_view form)
{
    auto const slash = form.rfind('/');
    auto const last = slash == std::string_view::npos ? form : form.substr(slash + 1);
    if (last.size() >= 3 && last.starts_with("{*") && last.ends_with('}'))
        return PathForm::prefix;
    return form.find('{') == std::string_view::npos ? PathForm::exact : PathForm::segments;
}

bool segments_fit(std::string_view form, std::span<std::string_view const> segments)
{
    std::size_t index = 0;
    std::size_t at = 0;
    while (at != std::string_view::npos) {
        auto const piece = next_piece(form, at);
        if (index >= segments.size())
            return false;
        if (!is_placeholder(piece) && piece != segments[index])
            return false;
        ++index;
    }
    return index == segments.size();
}

std::string_view first_named_piece(std::string_view form, std::span<std::string_view const> segments)
{
    std::size_t index = 0;
    std::size_t at = 0;
    while (at != std::string_view::npos && index < segments.size()) {
        auto const piece = next_piece(form, at);
        if (is_placeholder(piece) && piece.size() > 2)
            return segments[index];
        ++index;
    }
    return {};
}

std::string_view form_prefix(std::string_view form)
{
    return form.substr(0, form.rfind("{*"));
}

bool beneath_prefix(std::string_view form, std::string_view path)
{
    return path.starts_with(form_prefix(form));
}

bool id_fits(std::string_view id, std::size_t min_bytes, std::size_t max_bytes)
{
    return id.size() >= min_bytes && (max_bytes == 0 || id.size() <= max_bytes) &&
           id.find('/') == std::string_view::npos;
}

}  // namespace zolk::service
