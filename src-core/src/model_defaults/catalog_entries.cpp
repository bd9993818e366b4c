#include "model_defaults/catalog_entries.hpp"

#include <algorithm>

namespace zolk::model_defaults {

std::optional<std::string_view> catalog_entry_model(Json const& entry) { return json_text_member(entry, "model"); }

Json const* catalog_entry_of(std::span<Json const> catalog, std::string_view model)
{
    auto const it
        = std::ranges::find_if(catalog, [&](Json const& entry) { return catalog_entry_model(entry) == model; });
    return it == catalog.end() ? nullptr : &*it;
}

EffortList supported_efforts(Json const* entry)
{
    if (!entry)
        return {};
    Json const& elements = json_member(*entry, "supportedReasoningEfforts");
    if (!elements.is_array())
        return {};
    EffortList out;
    out.reserve(elements.size());
    for (auto const& element : elements)
        out.push_back(json_string_member(element, "reasoningEffort"));
    return out;
}

bool contains_effort(EffortList const& list, std::optional<std::string> const& effort)
{
    return std::ranges::find(list, effort) != list.end();
}

bool all_efforts_named(EffortList const& list)
{
    return std::ranges::all_of(list, [](auto const& item) { return item.has_value(); });
}

}  // namespace zolk::model_defaults
