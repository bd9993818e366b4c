#include "service/views/event_images.hpp"

#include <algorithm>

#include "foundation/core_error.hpp"
#include "history_store/thread_bindings.hpp"
#include "service/service_errors.hpp"

namespace zolk::service {

namespace {

constexpr std::size_t kMaxImageThreadIdLength = 149;

bool image_thread_id(std::string_view id)
{
    return !id.empty() && id.size() <= kMaxImageThreadIdLength && std::ranges::all_of(id, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

}  // namespace

Result<void> resolve_event_image(app_store::AppStore& store, std::string_view chat_id, Json& event)
{
    if (json_text_member(json_member(event, "data"), "type") != "imageGeneration")
        return {};
    auto thread = history_store::read_chat_thread_id(store, chat_id);
    if (!thread) {
        if (thread.error().code == kNotFound)
            return std::unexpected(image_not_found());
        return std::unexpected(std::move(thread.error()));
    }
    if (!*thread || !image_thread_id(**thread) || json_text_member(event, "thread_id") != **thread)
        return std::unexpected(image_not_found());
    // FIXME: recording the image in the image store (under the chat's profile) and putting the store's own
    // description in place of `data`.`image_result` come with the image store; until then the event keeps the
    // summary the harness recorded.
    return {};
}

}  // namespace zolk::service
