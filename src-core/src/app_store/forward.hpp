#pragma once

namespace zolk::app_store {
class AppStore;
class StoreLock;
struct AppStoreOptions;
}  // namespace zolk::app_store
