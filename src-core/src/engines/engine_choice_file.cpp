#include "engines/engine_choice_file.hpp"

#include <mutex>

#include "foundation/json_state_file.hpp"
#include "foundation/state_file.hpp"

namespace zolk::engines {

namespace fs = std::filesystem;

namespace {

fs::path engine_file_path(fs::path const& data_root) { return data_root / ".zolk-runtime" / "core" / "engine.json"; }

// One writer at a time in this process; the file has no other writer.
std::mutex& engine_file_lock()
{
    static std::mutex lock;
    return lock;
}

}  // namespace

Json read_engine_file(fs::path const& data_root)
{
    return read_json_object_file(engine_file_path(data_root)).value_or(Json::object());
}

Result<void> update_engine_file(fs::path const& data_root, std::function<void(Json& settings)> const& change)
{
    std::scoped_lock const lock(engine_file_lock());
    Json settings = read_engine_file(data_root);
    change(settings);
    return write_file_atomically(engine_file_path(data_root), compact_json(settings), TempName::AppendTmp);
}

}  // namespace zolk::engines
