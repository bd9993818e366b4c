#include "voice/voice_context.hpp"

#include <map>
#include <mutex>
#include <string>

#include "resources/voice.hpp"

namespace zolk::voice {

namespace {

// Bounds the activity table: a chat is noted only while voice mode runs in it, so a handful at most are live.
constexpr std::size_t kMaxActivityEntries = 500;

std::mutex g_activity_lock;
std::map<std::string, std::int64_t, std::less<>> g_activity;  // chat id -> last activity; guarded by the lock

Json application_item(std::string_view value)
{
    Json item = Json::object();
    item["kind"] = "application";
    item["value"] = std::string(value);
    return item;
}

}  // namespace

void note_voice_activity(std::string_view chat_id, std::int64_t now_ms)
{
    std::lock_guard lock(g_activity_lock);
    if (g_activity.size() >= kMaxActivityEntries && !g_activity.contains(chat_id))
        g_activity.clear();
    g_activity.insert_or_assign(std::string(chat_id), now_ms);
}

bool voice_active_in_chat(std::string_view chat_id, std::int64_t now_ms)
{
    std::lock_guard lock(g_activity_lock);
    auto const found = g_activity.find(chat_id);
    if (found == g_activity.end())
        return false;
    // Activity stamped after `now_ms` (a clock set back) is as recent as it gets.
    return now_ms - found->second < kVoiceActiveWindowMs;
}

void reset_voice_activity_for_testing()
{
    std::lock_guard lock(g_activity_lock);
    g_activity.clear();
}

Json voice_reply_instructions() { return application_item(resources::voice_voice_reply_txt()); }

Json voice_turn_instructions() { return application_item(resources::voice_voice_turn_txt()); }

}  // namespace zolk::voice
