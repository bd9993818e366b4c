#include "composition/feature_hooks.hpp"

#include <string_view>
#include <vector>

#include "attachments/timeline_attachments.hpp"
#include "background_commands/background_wake_notices.hpp"
#include "goals/goal_chat_list.hpp"
#include "goals/goal_timeline.hpp"
#include "harness/harness.hpp"
#include "import/imported_chats.hpp"
#include "limit_waits/limit_wait_attach.hpp"
#include "limit_waits/limit_wait_chat_list.hpp"
#include "limit_waits/limit_wait_timeline.hpp"
#include "location/location_lines.hpp"
#include "notices/live_answer.hpp"
#include "onboarding/intro_timeline.hpp"
#include "routines/routine_chat_list.hpp"
#include "routines/routine_timeline.hpp"
#include "scheduled_tasks/scheduled_task_timeline.hpp"
#include "service/views/chat_list_routines.hpp"
#include "service/views/chat_live.hpp"
#include "service/service.hpp"
#include "subagent_callbacks_service/callback_timeline.hpp"
#include "turn_failures/timeline_merge.hpp"
#include "update/restart_notices.hpp"

namespace zolk::composition {

namespace {

using service::Service;
using service::TimelineView;

// Each decorator as the service calls it, handing the feature only the part of the service it reads.

Result<void> attachments_of_entries(Service& s, std::string_view chat_id, Json& record)
{
    return attachments::attach_attachments_to_timeline(s.attachments(), chat_id, record);
}

Result<void> introduction_entries(Service& s, std::string_view, Json& record)
{
    return onboarding::filter_intro_timeline(s.store(), record);
}

Result<void> scheduled_task_entries(Service& s, std::string_view, Json& record)
{
    return scheduled_tasks::add_scheduled_task_timeline_items(s.routines_runtime().get(), record);
}

Result<void> routine_entries(Service& s, std::string_view, Json& record)
{
    return routines::add_routine_timeline_items(s.routines_runtime().get(), record);
}

Result<void> limit_wait_mark(Service& s, std::string_view, Json& record)
{
    limit_waits::attach_limit_waits(s.harness()->core_dir(), record);
    return {};
}

Result<void> live_answer_state(Service& s, std::string_view, Json& record)
{
    return notices::live_answer_state_request(s.store(), record);
}

Result<void> limit_wait_turns(Service& s, std::string_view, Json& record)
{
    return limit_waits::add_limit_wait_timeline_items(s.harness()->core_dir(), record);
}

Result<void> restart_notices(Service& s, std::string_view, Json& record)
{
    update::insert_restart_notices(s.harness()->core_dir(), record);
    return {};
}

Result<void> background_wake_notices(Service&, std::string_view, Json& record)
{
    background_commands::insert_background_wake_notices(record);
    return {};
}

Result<void> goal_entries(Service& s, std::string_view, Json& record)
{
    goals::add_goal_to_timeline(s.harness()->core_dir(), record);
    return {};
}

Result<void> turn_failure_entries(Service& s, std::string_view, Json& record)
{
    turn_failures::merge_turn_failures(s.harness()->core_dir(), record);
    return {};
}

Result<void> subagent_callback_entries(Service& s, std::string_view, Json& record)
{
    return subagent_callbacks_service::subagent_callback_timeline(s.subagent_callbacks(), record);
}

Result<void> imported_archive(Service& s, std::string_view, Json& record)
{
    return service::attach_imported_archive(s, record);
}

// Images belong to an engine thread: a chat without one has none to mark.
Result<void> timeline_images(Service& s, std::string_view chat_id, Json& record)
{
    if (!json_member(record, "thread_id").is_string())
        return {};
    return attachments::annotate_timeline_images(s.image_index(), chat_id, record);
}

Result<void> imported_history(Service& s, std::string_view chat_id, Json& record)
{
    return import::native_history_page(s.import_runtime(), chat_id, record);
}

Result<void> chats_routines(Service& s, Json& listing)
{
    return routines::attach_chats_routines(s.routines_runtime().get(), listing);
}

Result<void> chats_limit_waits(Service& s, Json& listing)
{
    limit_waits::attach_chats_limit_waits(s.harness()->core_dir(), listing);
    return {};
}

Result<void> chats_goals(Service& s, Json& listing)
{
    goals::attach_chats_goals(s.harness()->core_dir(), listing);
    return {};
}

Result<void> chats_background_commands(Service& s, Json& listing)
{
    service::annotate_background_commands(*s.harness(), listing);
    return {};
}

// The chat view runs every timeline decorator but the kept page's limit wait; an older page of the stored history
// only those that belong to every page of turns; a kept page only what may have changed since it was kept (the
// parked turn's wait, before the live answer).
std::vector<service::TimelineDecorator> timeline_decorators()
{
    constexpr auto chat = TimelineView::chat;
    constexpr auto kept = TimelineView::kept_page;
    constexpr auto every_page = TimelineView::chat | TimelineView::older_page;
    return {
        {"attachments", 10, every_page, &attachments_of_entries},
        {"introduction", 20, every_page, &introduction_entries},
        {"scheduled_tasks", 30, chat, &scheduled_task_entries},
        {"routines", 40, chat, &routine_entries},
        {"limit_wait", 45, kept, &limit_wait_mark},
        {"live_answer", 50, chat | kept, &live_answer_state},
        {"limit_wait_turns", 60, every_page, &limit_wait_turns},
        {"restart_notices", 70, every_page, &restart_notices},
        {"background_wake_notices", 80, every_page, &background_wake_notices},
        {"goal", 90, every_page, &goal_entries},
        {"turn_failures", 100, every_page, &turn_failure_entries},
        {"subagent_callbacks", 110, chat, &subagent_callback_entries},
        {"imported_archive", 120, chat, &imported_archive},
        {"timeline_images", 130, every_page, &timeline_images},
        {"imported_history", 140, chat, &imported_history},
    };
}

std::vector<service::ChatListDecorator> chat_list_decorators()
{
    return {
        {"routines", 10, &chats_routines},
        {"limit_waits", 20, &chats_limit_waits},
        {"goals", 30, &chats_goals},
        {"background_commands", 40, &chats_background_commands},
    };
}

}  // namespace

service::FeatureHooks feature_hooks()
{
    return service::FeatureHooks{
        .timeline = timeline_decorators(),
        .chat_list = chat_list_decorators(),
        .location = service::LocationLines{.presence_line = &location::location_presence_line,
                                           .changes_line = &location::location_changes_line,
                                           .encargo_place_line = &location::encargo_place_line},
    };
}

}  // namespace zolk::composition
