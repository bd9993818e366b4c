// Declarations of the async module's types, for headers that only pass them around.
#pragma once

namespace zolk::async {

struct RuntimeOptions;
class Runtime;
class AsyncMutex;
template <class T>
class Broadcast;
template <class T>
class OneShot;
struct Lagged;
struct Closed;
struct TimedOut;

}  // namespace zolk::async
