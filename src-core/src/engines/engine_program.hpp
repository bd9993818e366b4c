// The program the harness starts as its engine: which file, the digest it must have, and the engine kind.
#pragma once

#include <filesystem>
#include <string>

namespace zolk::engines {

struct EngineProgram {
    std::filesystem::path path;  // the file to start
    std::string sha256;          // its SHA-256 digest, 64 lower-case hexadecimal characters
    std::string engine;          // "codex", "claude" or "antigravity"

    bool operator==(EngineProgram const&) const = default;
};

}  // namespace zolk::engines
