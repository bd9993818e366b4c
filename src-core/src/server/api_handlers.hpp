// Puts the handlers of the local API into a freshly built router: the reads, the action entry and the chat event
// stream, each handing the request to the service. Routes without a handler fall through to the interface files.
#pragma once

namespace zolk::server {

class Router;

void install_api_handlers(Router& router);

}  // namespace zolk::server
