// The hooks through which the service reaches the features that lay their entries over what it answers, without
// including them: the decorators of a chat's timeline and of the chat list, and the location lines of a turn's
// presence context. Each feature module provides the function that decorates (taking only the folder, store or
// runtime it reads); the composition root (composition/feature_hooks.cpp) registers them, each with its name, its
// place in the order and, for the timeline, the views it decorates, when it opens the service. The order is part of
// the answer: later decorators see what earlier ones added.
//
// The hooks are fixed when the service is built and read without a lock from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "service/forward.hpp"
#include "service/send/presence_context.hpp"

namespace zolk::service {

// The answers that show a chat's timeline, as flags: a decorator names the views it decorates.
enum class TimelineView : std::uint8_t {
    chat = 1,        // the chat record with its live state, alone or as the newest page of its timeline
    older_page = 2,  // an older page of the stored history
    kept_page = 4,   // a kept newest page served again, its live state refreshed
};

// A set of views.
class TimelineViews {
public:
    constexpr TimelineViews(TimelineView view) : m_bits(static_cast<std::uint8_t>(view)) {}
    [[nodiscard]] constexpr TimelineViews operator|(TimelineView view) const
    {
        return TimelineViews(static_cast<std::uint8_t>(m_bits | static_cast<std::uint8_t>(view)));
    }
    [[nodiscard]] constexpr bool has(TimelineView view) const
    {
        return (m_bits & static_cast<std::uint8_t>(view)) != 0;
    }

private:
    constexpr explicit TimelineViews(std::uint8_t bits) : m_bits(bits) {}
    std::uint8_t m_bits;
};

[[nodiscard]] constexpr TimelineViews operator|(TimelineView a, TimelineView b) { return TimelineViews(a) | b; }

// One feature's entries in a chat's timeline. Errors end the answer unchanged.
struct TimelineDecorator {
    std::string name;  // what it adds ("attachments", "goal", …), for logs and tests
    int order = 0;     // decorators run in ascending order
    TimelineViews views = TimelineView::chat;
    std::function<Result<void>(Service& service, std::string_view chat_id, Json& record)> decorate;
};

// One feature's marks on the chats of the chat list (the `chats` array of a listing).
struct ChatListDecorator {
    std::string name;
    int order = 0;
    std::function<Result<void>(Service& service, Json& listing)> decorate;
};

// Everything the composition root registers; a service opened without it decorates nothing and hears of no place.
struct FeatureHooks {
    std::vector<TimelineDecorator> timeline;
    std::vector<ChatListDecorator> chat_list;
    LocationLines location;
};

// The hooks with each list in ascending order; decorators of equal order keep their registration order.
[[nodiscard]] FeatureHooks ordered_feature_hooks(FeatureHooks hooks);

// Runs the timeline decorators of `view` over the record, in order. Errors: the first decorator's that fails; the
// later ones do not run.
[[nodiscard]] Result<void> decorate_timeline(Service& service, TimelineView view, std::string_view chat_id,
                                             Json& record);

// Runs the chat-list decorators over the listing, in order. Errors: the first decorator's that fails.
[[nodiscard]] Result<void> decorate_chat_list(Service& service, Json& listing);

}  // namespace zolk::service
