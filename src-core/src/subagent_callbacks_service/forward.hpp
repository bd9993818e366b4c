#pragma once

namespace zolk::subagent_callbacks_service {
struct ScheduleIdentity;
class CallbackService;
struct CallbackDelivery;
struct CallbackLoopSettings;
}  // namespace zolk::subagent_callbacks_service
