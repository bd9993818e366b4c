// The daily verified copy of the application store, made once per start of the service on a low-priority
// thread of its own ("zolk-store-copy"), with its own read-only connection: it never takes the store's lock.
#pragma once

#include <filesystem>
#include <thread>

namespace zolk::app_store {

// Makes the day's copy when one is due and leaves a "store.copy" line in the daily log of the data folder
// three levels above the database (none when the path is shorter). True unless the copy failed.
bool run_daily_store_copy(std::filesystem::path const& database_path);

// Starts the copy thread. The caller does not wait for it; the handle joins on destruction, so a service that
// keeps it never ends the process under a copy still running.
[[nodiscard]] std::jthread start_store_copy_thread(std::filesystem::path database_path);

}  // namespace zolk::app_store
