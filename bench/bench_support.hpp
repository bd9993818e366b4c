// What the benchmarks share: a fresh temporary folder, and a service over one whose engine cannot start (its
// program is /bin/true under a wrong digest), so a figure measures the core's own work; the folder goes with it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include <boost/asio/any_io_executor.hpp>

#include "composition/service_start.hpp"
#include "harness/harness.hpp"
#include "service/open_service.hpp"
#include "service/service.hpp"

namespace zolk::bench {

inline std::filesystem::path fresh_folder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "zolk-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        std::abort();
    return std::filesystem::canonical(pattern);
}

struct OfflineService {
    std::filesystem::path root = fresh_folder();
    std::shared_ptr<harness::Harness> harness;
    std::shared_ptr<service::Service> service;

    explicit OfflineService(boost::asio::any_io_executor executor, service::ReadinessSettings readiness = {})
    {
        auto created = harness::Harness::create(harness::HarnessOptions{
            .data_root = root, .codex_runtime = {"/bin/true", std::string(64, '0')}, .executor = std::move(executor)});
        if (!created)
            std::abort();
        harness = std::move(*created);
        auto opened = composition::open_service(service::ServiceOptions{
            .root = root,
            .app_db_path = root / ".zolk-runtime" / "core" / "app.sqlite3",
            .harness = harness,
            .readiness = readiness});
        if (!opened)
            std::abort();
        service = std::move(*opened);
    }
    OfflineService(OfflineService const&) = delete;
    OfflineService& operator=(OfflineService const&) = delete;
    ~OfflineService()
    {
        service.reset();
        harness.reset();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

}  // namespace zolk::bench
