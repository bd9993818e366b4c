// A local server on an ephemeral port of 127.0.0.1 over a real service, its interface folder a temporary one. A test
// builds the router, may install handlers on it, then serves; the server is stopped through its stop signal at the
// end of the test.
#pragma once

#include <chrono>
#include <fstream>
#include <future>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "server/http_test_client.hpp"
#include "server/local_server.hpp"
#include "server/router.hpp"
#include "service/service_fixture.hpp"
#include "window_host/window_host.hpp"

namespace zolk::server::testing {

class ServerFixture : public service::testing::ServiceFixture {
public:
    void SetUp() override
    {
        create();
        service = ZOLK_ASSERT_OK(open());
        interface_folder = dir / "ui-dist";
        std::filesystem::create_directories(interface_folder);
        write_interface_file("index.html", kIndexPage);
        listener.emplace(ZOLK_ASSERT_OK(LocalListener::bind(runtime->executor(), 0)));
        port = listener->port();
    }

    void TearDown() override
    {
        stop();
        // The window host slot is the process's: the next test starts without this one's host.
        window_host::set_window_host(nullptr);
    }

    // Builds the router for this server's port, with the desktop's window host when one is given.
    Router& build(ViewerStart viewer = {}, std::shared_ptr<window_host::WindowHost> host = {})
    {
        router = build_api_router(RouterOptions{.service = service,
                                                .interface_folder = interface_folder,
                                                .port = port,
                                                .ensure_viewer = std::move(viewer),
                                                .window_host = std::move(host)});
        return *router;
    }

    // Builds the router with this window host (or none) and serves.
    void serve_with_window(std::shared_ptr<window_host::WindowHost> host)
    {
        build({}, std::move(host));
        serve();
    }

    // Serves with the router built (one is built when none was).
    void serve(ServerSettings settings = {})
    {
        if (!router)
            build();
        auto [sender, receiver] = async::OneShot<StopServer>::create();
        stop_sender.emplace(std::move(sender));
        serving = boost::asio::co_spawn(runtime->executor(),
                                        serve_local(std::move(*listener), router, std::move(receiver), settings),
                                        boost::asio::use_future);
        listener.reset();
    }

    // Sends the stop signal and waits (boundedly) for the serving task to end; true when it ended.
    bool stop()
    {
        if (stop_sender) {
            stop_sender->send(StopServer{});
            stop_sender.reset();
        }
        if (!serving.valid())
            return true;
        bool const ended = serving.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        if (ended)
            serving.get();
        return ended;
    }

    void write_interface_file(std::filesystem::path const& relative, std::string_view bytes)
    {
        auto const path = interface_folder / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }

    [[nodiscard]] std::string host() const { return "127.0.0.1:" + std::to_string(port); }
    [[nodiscard]] std::string origin() const { return "http://" + host(); }

    // A request with this server's Host header, then `headers`.
    [[nodiscard]] HttpRequest request(std::string method, std::string target,
                                      std::vector<std::pair<std::string, std::string>> headers = {}) const
    {
        HttpRequest out{.method = std::move(method), .target = std::move(target), .headers = {}, .body = {}};
        out.headers.emplace_back("Host", host());
        out.headers.insert(out.headers.end(), headers.begin(), headers.end());
        return out;
    }

    // A request that carries this run's session cookie, and for any method but GET the origin and CSRF token too.
    [[nodiscard]] HttpRequest api_request(std::string method, std::string target) const
    {
        std::vector<std::pair<std::string, std::string>> headers{
            {"Cookie", "zolk_session=" + router->state().session_token}};
        if (method != "GET") {
            headers.emplace_back("Origin", origin());
            headers.emplace_back("x-zolk-csrf", router->state().csrf_token);
        }
        return request(std::move(method), std::move(target), std::move(headers));
    }

    static constexpr std::string_view kIndexPage = "<!doctype html><title>Zolk</title>";

    std::shared_ptr<service::Service> service;
    std::filesystem::path interface_folder;
    std::optional<LocalListener> listener;
    std::uint16_t port = 0;
    std::shared_ptr<Router> router;
    std::optional<StopSender> stop_sender;
    std::future<void> serving;
};

// A handler that answers 200 with the body's size in bytes as text.
inline RouteHandler body_size_handler()
{
    return [](RouteContext& context) -> boost::asio::awaitable<Answer> {
        Answer answer = empty_answer(http::status::ok);
        answer.message.body() = std::to_string(context.request.message.body().size());
        co_return answer;
    };
}

}  // namespace zolk::server::testing
