// A root folder with a sibling outside it, run once with openat2 and once with the component walk that stands in
// where the kernel lacks openat2.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "path_guard/beneath.hpp"
#include "support/result_assertions.hpp"
#include "support/temp_dir.hpp"

namespace zolk::path_guard {

enum class Resolution {
    Openat2,
    ComponentWalk,
};

class GuardTest : public ::testing::TestWithParam<Resolution> {
protected:
    void SetUp() override
    {
        use_component_walk_for_testing(GetParam() == Resolution::ComponentWalk);
        std::filesystem::create_directory(root);
        std::filesystem::create_directory(outside);
    }
    void TearDown() override { use_component_walk_for_testing(false); }

    static void write_file(std::filesystem::path const& path, std::string const& content)
    {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    }
    static std::string read_file(std::filesystem::path const& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static std::string read_fd(int fd)
    {
        std::string out;
        char buffer[256];
        for (off_t offset = 0;;) {
            auto const got = ::pread(fd, buffer, sizeof buffer, offset);
            if (got <= 0)
                return out;
            out.append(buffer, static_cast<std::size_t>(got));
            offset += got;
        }
    }
    static bool same_entry(int fd, std::filesystem::path const& path)
    {
        struct stat a{};
        struct stat b{};
        return ::fstat(fd, &a) == 0 && ::lstat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
               a.st_ino == b.st_ino;
    }

    testing::TempDir base;
    std::filesystem::path const root = base / "root";
    std::filesystem::path const outside = base / "outside";
};

inline std::string resolution_name(::testing::TestParamInfo<Resolution> const& info)
{
    return info.param == Resolution::Openat2 ? "Openat2" : "ComponentWalk";
}

template <class T>
::testing::AssertionResult is_denied(Result<T> const& result)
{
    return testing::is_error(result, "workspace_denied", 409,
                             "No se pudo aplicar esta acción. El trabajo guardado se conserva.");
}

template <class T>
::testing::AssertionResult is_io_error(Result<T> const& result)
{
    return testing::is_error(result, "io_error", 500, kIoErrorMessage);
}

}  // namespace zolk::path_guard
