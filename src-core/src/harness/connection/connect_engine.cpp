#include "harness/connection/connect_engine.hpp"

#include <system_error>

#include "harness/connection/engine_io.hpp"
#include "harness/connection/engine_launch.hpp"
#include "harness/connection/engine_request.hpp"
#include "harness/connection/engine_stop.hpp"
#include "harness/execution_policy.hpp"
#include "harness/harness.hpp"
#include "harness/harness_errors.hpp"

namespace zolk::harness {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using engine_state::ConnectionId;

namespace {

constexpr std::string_view kWebSearchModes[] = {"live", "cached", "indexed", "disabled"};

Json initialize_params()
{
    return Json{{"clientInfo", {{"name", "zolk"}, {"title", "Zolk"}, {"version", "0.2.0"}}},
                {"capabilities", {{"experimentalApi", true}}}};
}

// The engine's home must be our own `codex` folder, compared component by component once both are resolved.
bool home_matches(Json const& answer, fs::path const& expected)
{
    auto const home = json_string_member(answer, "codexHome");
    if (!home)
        return false;
    std::error_code ec;
    auto const resolved = fs::canonical(*home, ec);
    return !ec && std::equal(resolved.begin(), resolved.end(), expected.begin(), expected.end());
}

std::optional<std::string> web_search_mode_of(Json const& answer)
{
    auto const config = answer.is_object() && answer.contains("config") ? answer["config"] : Json();
    auto const mode = json_string_member(config, "web_search");
    if (mode && std::find(std::begin(kWebSearchModes), std::end(kWebSearchModes), *mode) != std::end(kWebSearchModes))
        return mode;
    return std::nullopt;
}

// Installs the started process as the live connection: its input in the writer slot, the process in the child
// slot (a previous engine there is ended), and the reader and drain tasks on its output and error.
asio::awaitable<Result<void>> install_engine(std::shared_ptr<Harness> const& harness, ConnectionId generation,
                                             StartedEngine started)
{
    auto writer = EngineWriter::open(*harness, generation, std::move(started.stdin_fd));
    if (!writer)
        co_return std::unexpected(writer.error());
    co_await harness->connection().install(std::move(*writer), std::move(started.child));
    co_return start_engine_tasks(harness, generation, std::move(started.stdout_fd), std::move(started.stderr_fd));
}

}  // namespace

asio::awaitable<Result<void>> engine_handshake(Harness& harness, ConnectionId generation)
{
    auto initialized = co_await engine_request(harness, "initialize", initialize_params());
    if (!initialized) {
        co_await stop_engine(harness);
        co_return std::unexpected(initialized.error());
    }
    std::error_code ec;
    auto const home = fs::canonical(harness.core_dir() / "codex", ec);
    if (ec)
        co_return std::unexpected(io_error());
    if (!home_matches(*initialized, home)) {
        co_await stop_engine(harness);
        co_return std::unexpected(state_mismatch());
    }
    {
        auto announced = initialized->is_object() && initialized->contains("zolkCapabilities")
                             ? (*initialized)["zolkCapabilities"]
                             : Json();
        harness.connection().set_capabilities(announced.is_object() ? announced : engines::codex_engine_capabilities());
    }

    // Braced JSON is built outside the co_await expressions: GCC 12 miscompiles initializer lists inside them.
    Json const initialized_notice = {{"method", "initialized"}, {"params", Json::object()}};
    auto notified = co_await write_engine_frame(harness, generation, initialized_notice);
    if (!notified)
        co_return std::unexpected(notified.error());

    Json config_params = {{"includeLayers", false}};
    auto config = co_await engine_request(harness, "config/read", std::move(config_params));
    if (!config) {
        co_await stop_engine(harness);
        co_return std::unexpected(config.error());
    }
    harness.connection().set_web_search_mode(web_search_mode_of(*config));
    if (!config_matches_execution_policy(*config)) {
        co_await stop_engine(harness);
        co_return std::unexpected(execution_policy_mismatch());
    }

    auto state = harness.operations().lock();
    if (state->connection != generation)
        co_return std::unexpected(stale_connection());
    state->connection_ready = true;
    state->policy_verified = true;
    co_return Result<void>{};
}

asio::awaitable<Result<void>> connect_engine(std::shared_ptr<Harness> harness)
{
    auto guard = co_await harness->connection().connect_lock().lock();
    if (harness->operations().lock()->connection_ready)
        co_return Result<void>{};

    EngineFolders const folders{harness->root(), harness->core_dir()};
    auto prepared = prepare_engine_launch(harness->connection().program(), folders);
    if (!prepared)
        co_return std::unexpected(prepared.error());
    ConnectionId const generation = new_connection_generation(*harness->operations().lock());
    auto started = start_engine_process(std::move(*prepared), folders, harness->own_environment());
    if (!started)
        co_return std::unexpected(started.error());
    auto installed = co_await install_engine(harness, generation, std::move(*started));
    if (!installed)
        co_return std::unexpected(installed.error());
    co_return co_await engine_handshake(*harness, generation);
}

}  // namespace zolk::harness
