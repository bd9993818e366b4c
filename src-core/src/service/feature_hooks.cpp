#include "service/feature_hooks.hpp"

#include <algorithm>

#include "service/service.hpp"

namespace zolk::service {

FeatureHooks ordered_feature_hooks(FeatureHooks hooks)
{
    std::ranges::stable_sort(hooks.timeline, {}, &TimelineDecorator::order);
    std::ranges::stable_sort(hooks.chat_list, {}, &ChatListDecorator::order);
    return hooks;
}

Result<void> decorate_timeline(Service& service, TimelineView view, std::string_view chat_id, Json& record)
{
    for (auto const& decorator : service.features().timeline) {
        if (decorator.views.has(view))
            ZOLK_TRY(decorator.decorate(service, chat_id, record));
    }
    return {};
}

Result<void> decorate_chat_list(Service& service, Json& listing)
{
    for (auto const& decorator : service.features().chat_list)
        ZOLK_TRY(decorator.decorate(service, listing));
    return {};
}

}  // namespace zolk::service
