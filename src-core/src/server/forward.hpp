// Declarations of the server module's types, for headers that only pass them around.
#pragma once

namespace zolk::server {

struct Answer;
struct ErrorCode;
struct ServerState;
struct IncomingRequest;
struct RouteContext;
class RequestBody;
class Router;
class LocalListener;
class InterfaceFileStore;

}  // namespace zolk::server
