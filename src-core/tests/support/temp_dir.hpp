// A fresh temporary folder per test, removed with everything in it afterwards.
#pragma once

#include <filesystem>

namespace zolk::testing {

class TempDir {
public:
    TempDir();
    TempDir(TempDir const&) = delete;
    TempDir& operator=(TempDir const&) = delete;
    ~TempDir();

    [[nodiscard]] std::filesystem::path const& path() const { return m_path; }
    [[nodiscard]] std::filesystem::path operator/(std::filesystem::path const& relative) const
    {
        return m_path / relative;
    }

private:
    std::filesystem::path m_path;
};

}  // namespace zolk::testing
