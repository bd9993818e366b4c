// Declarations of the service module's types, for headers that only pass them around.
#pragma once

namespace zolk::service {

class Service;
struct ServiceOptions;
struct InflightKeys;
class InflightGuard;
struct IntegrationsService;
struct MemoryRuntime;
class ChatEventSubscription;
class ChatEventSink;
struct ServerContext;
struct AreaRoutes;
class RouteTables;
struct FeatureHooks;
struct TimelinePageCache;
struct BootstrapState;
struct EngineReadinessCache;
struct ReadinessSettings;
struct ServiceHookState;
class EngineSyncState;
class SendState;

}  // namespace zolk::service
