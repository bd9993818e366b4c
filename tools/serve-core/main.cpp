// zolk_serve_core: the real core service and local server over a data folder, with the fake engine standing in for
// Codex, for the browser check of the main road and the load benchmarks. It opens the service the way the desktop
// does (start_service), marks the profile finished, optionally seeds chats, builds the API router over an interface
// folder, binds 127.0.0.1 on an ephemeral port, prints "port=<n>" once serving, and serves until SIGTERM or SIGINT
// arrives or its standard input closes.
//
//   zolk_serve_core --data=DIR [--ui-dist=DIR] [--scenario=FILE] [--chats=N] [--fake-engine=PATH]
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/use_future.hpp>

#include "app_store/app_store.hpp"
#include "async/runtime.hpp"
#include "composition/service_start.hpp"
#include "foundation/sha256.hpp"
#include "harness/connection/engine_stop.hpp"
#include "harness/harness.hpp"
#include "server/local_server.hpp"
#include "server/router.hpp"
#include "service/service.hpp"
#include "service/startup_hooks.hpp"

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;

constexpr std::string_view kUsage =
    "usage: zolk_serve_core --data=DIR [--ui-dist=DIR] [--scenario=FILE] [--chats=N] [--fake-engine=PATH]\n"
    "  --data         data folder (holds .zolk-runtime; created when missing)\n"
    "  --ui-dist      interface folder (default: the source tree's ui-dist)\n"
    "  --scenario     fake-engine scenario file (default: a signed-in engine that lists its models)\n"
    "  --chats        chats to seed before serving (default 0)\n"
    "  --fake-engine  the engine program (default: the zolk_fake_engine built beside this program)\n";

// The scenario when none is given: the engine is signed in (a Plus account) and lists the default models of that
// plan; everything else is the fake engine's built-in answers.
constexpr std::string_view kSignedInScenario = R"({"rules": [
  {"method": "account/read", "then": [
    {"reply": {"account": {"type": "rezivod", "email": "persona@example.com", "planType": "plus"}}}]},
  {"method": "model/list", "then": [{"reply": {"nextCursor": null, "data": [
    {"model": "gpt-6.1-sol", "supportedReasoningEfforts": [
      {"reasoningEffort": "low"}, {"reasoningEffort": "medium"}, {"reasoningEffort": "high"}]},
    {"model": "gpt-6.1-terra", "supportedReasoningEfforts": [
      {"reasoningEffort": "low"}, {"reasoningEffort": "medium"}, {"reasoningEffort": "high"}]},
    {"model": "gpt-6-luna", "supportedReasoningEfforts": [
      {"reasoningEffort": "low"}, {"reasoningEffort": "medium"}, {"reasoningEffort": "high"}]}]}}]}
]})";

struct Options {
    fs::path data;
    fs::path ui_dist = ZOLK_SERVE_CORE_UI_DIST;
    fs::path fake_engine = ZOLK_SERVE_CORE_FAKE_ENGINE;
    std::optional<fs::path> scenario;
    std::size_t chats = 0;
};

std::optional<std::string_view> value_of(std::string_view argument, std::string_view name)
{
    if (!argument.starts_with(name) || argument.size() <= name.size() || argument[name.size()] != '=')
        return std::nullopt;
    return argument.substr(name.size() + 1);
}

std::optional<Options> parse_options(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string_view const argument = argv[i];
        if (auto v = value_of(argument, "--data")) {
            options.data = *v;
        } else if (auto v = value_of(argument, "--ui-dist")) {
            options.ui_dist = *v;
        } else if (auto v = value_of(argument, "--fake-engine")) {
            options.fake_engine = *v;
        } else if (auto v = value_of(argument, "--scenario")) {
            options.scenario = fs::path(*v);
        } else if (auto v = value_of(argument, "--chats")) {
            auto [end, error] = std::from_chars(v->data(), v->data() + v->size(), options.chats);
            if (error != std::errc{} || end != v->data() + v->size()) {
                std::cerr << "zolk_serve_core: --chats takes a count\n";
                return std::nullopt;
            }
        } else {
            std::cerr << "zolk_serve_core: unknown argument " << argument << '\n' << kUsage;
            return std::nullopt;
        }
    }
    if (options.data.empty()) {
        std::cerr << kUsage;
        return std::nullopt;
    }
    return options;
}

std::optional<std::string> read_file(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Puts the scenario where the fake engine looks for it: the engine's home, which the harness sets as CODEX_HOME.
// Relative paths inside the scenario are then taken from that folder.
bool place_scenario(Options const& options, fs::path const& core_dir)
{
    std::string text(kSignedInScenario);
    if (options.scenario) {
        auto read = read_file(*options.scenario);
        if (!read) {
            std::cerr << "zolk_serve_core: cannot read the scenario " << *options.scenario << '\n';
            return false;
        }
        text = std::move(*read);
    }
    fs::create_directories(core_dir / "codex");
    std::ofstream out(core_dir / "codex" / "fake-engine-scenario.json", std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

// The profile as a person who finished the welcome has it, and `count` chats opened by the person, newest last,
// written in one transaction; chats seeded by an earlier run over the same folder are kept as they are.
zolk::Result<void> seed_store(zolk::app_store::AppStore& store, std::size_t count)
{
    ZOLK_TRY_ASSIGN(auto lock, store.lock());
    ZOLK_TRY(lock->execute("INSERT INTO desktop_profile(key,value) VALUES('personalization',?1) "
                           "ON CONFLICT(key) DO UPDATE SET value=excluded.value",
                           std::string_view(R"({"completed":true,"name":"Zolk","stage":"complete"})")));
    if (count == 0)
        return {};
    ZOLK_TRY(lock->exec("BEGIN IMMEDIATE"));
    for (std::size_t i = 1; i <= count; ++i) {
        // Ids shaped as the program's own (version 4 UUIDs), numbered in their last group.
        std::string const number = std::to_string(i);
        std::string const id = "00000000-0000-4000-8000-" + std::string(12 - number.size(), '0') + number;
        std::string const name = "Chat " + std::to_string(i);
        auto const at = static_cast<double>(1'700'000'000 + i);
        auto inserted = lock->execute(
            "INSERT INTO desktop_chats(id,name,thread_id,state,pinned,created_at,updated_at,opened_by) "
            "VALUES(?1,?2,NULL,'ready',0,?3,?3,'person') ON CONFLICT(id) DO NOTHING",
            id, name, at);
        if (!inserted) {
            (void)lock->exec("ROLLBACK");
            return std::unexpected(inserted.error());
        }
    }
    return lock->exec("COMMIT");
}

// The reason to stop, set once by a signal or by the end of standard input.
class StopFlag {
public:
    void set()
    {
        {
            std::lock_guard guard(m_mutex);
            m_set = true;
        }
        m_changed.notify_all();
    }

    void wait()
    {
        std::unique_lock guard(m_mutex);
        m_changed.wait(guard, [&] { return m_set; });
    }

    [[nodiscard]] bool is_set()
    {
        std::lock_guard guard(m_mutex);
        return m_set;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_set = false;
};

// Waits for standard input to end (its reader gone) while `stop` is not set; polls so that it can notice the flag.
void watch_stdin(StopFlag& stop)
{
    char buffer[4096];
    while (!stop.is_set()) {
        pollfd fd{.fd = STDIN_FILENO, .events = POLLIN, .revents = 0};
        int const ready = ::poll(&fd, 1, 200);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0) {
            stop.set();
            return;
        }
        if (ready == 0)
            continue;
        ssize_t const read = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (read > 0 || (read < 0 && errno == EINTR))
            continue;
        stop.set();
        return;
    }
}

int run(Options const& options)
{
    std::error_code ec;
    fs::create_directories(options.data, ec);
    fs::path const root = fs::canonical(options.data, ec);
    if (ec) {
        std::cerr << "zolk_serve_core: cannot use the data folder " << options.data << ": " << ec.message() << '\n';
        return 1;
    }
    fs::path const core_dir = root / ".zolk-runtime" / "core";
    if (!place_scenario(options, core_dir))
        return 1;
    auto engine_bytes = read_file(options.fake_engine);
    if (!engine_bytes) {
        std::cerr << "zolk_serve_core: cannot read the engine program " << options.fake_engine << '\n';
        return 1;
    }

    auto runtime = zolk::async::Runtime::start(zolk::async::RuntimeOptions{.io_threads = 2, .blocking_threads = 2});
    if (!runtime) {
        std::cerr << "zolk_serve_core: " << runtime.error() << '\n';
        return 1;
    }
    auto& rt = **runtime;

    auto started = zolk::composition::start_service(zolk::composition::ServiceStartOptions{
        .root = root,
        .app_db_path = core_dir / "app.sqlite3",
        .engine_program = options.fake_engine,
        .engine_program_digest = zolk::sha256_hex(*engine_bytes),
        .executor = rt.executor(),
        .blocking_executor = rt.blocking_executor()});
    if (!started) {
        std::cerr << "zolk_serve_core: the service did not open: " << started.error() << '\n';
        return 1;
    }
    auto service = std::move(*started);
    if (auto seeded = seed_store(service->store(), options.chats); !seeded) {
        std::cerr << "zolk_serve_core: seeding the store failed: " << seeded.error() << '\n';
        return 1;
    }

    auto listener = zolk::server::LocalListener::bind(rt.executor(), 0);
    if (!listener) {
        std::cerr << "zolk_serve_core: " << listener.error() << '\n';
        return 1;
    }
    std::uint16_t const port = listener->port();
    auto router = zolk::server::build_api_router(zolk::server::RouterOptions{.service = service,
                                                                             .interface_folder = options.ui_dist,
                                                                             .port = port});
    auto [stop_sender, stop_receiver] = zolk::async::OneShot<zolk::server::StopServer>::create();
    std::future<void> serving = asio::co_spawn(
        rt.executor(), zolk::server::serve_local(std::move(*listener), router, std::move(stop_receiver)),
        asio::use_future);
    // The engine is started by the same warm-up probe the server start of the desktop places; it must run on one of
    // the runtime's threads.
    asio::post(rt.executor(), [service] { zolk::service::warm_up_engine(service); });

    StopFlag stop;
    asio::signal_set signals(rt.executor(), SIGINT, SIGTERM);
    signals.async_wait([&stop](boost::system::error_code const& error, int) {
        if (!error)
            stop.set();
    });
    std::thread stdin_watch([&stop] { watch_stdin(stop); });

    std::cout << "port=" << port << std::endl;
    stop.wait();
    stdin_watch.join();
    signals.cancel();

    stop_sender.send(zolk::server::StopServer{});
    int status = 0;
    if (serving.wait_for(std::chrono::seconds(10)) == std::future_status::ready) {
        serving.get();
    } else {
        std::cerr << "zolk_serve_core: the server did not finish its open requests in time\n";
        status = 1;
    }
    asio::co_spawn(rt.executor(), zolk::harness::stop_engine(*service->harness()), asio::use_future)
        .wait_for(std::chrono::seconds(10));
    router.reset();
    service.reset();
    rt.stop();
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    auto options = parse_options(argc, argv);
    if (!options)
        return 2;
    return run(*options);
}
