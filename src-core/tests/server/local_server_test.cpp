#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <gtest/gtest.h>

#include "foundation/uuid.hpp"
#include "server/server_fixture.hpp"
#include "support/result_assertions.hpp"

namespace zolk::server::testing {
namespace {

using zolk::testing::is_error_code;

class LocalServer : public ServerFixture {};

TEST_F(LocalServer, APortAlreadyTakenCannotBeBound)
{
    auto const second = LocalListener::bind(runtime->executor(), port);
    EXPECT_TRUE(is_error_code(second, "io_error"));
}

TEST_F(LocalServer, ListensOnTheLoopbackAddressOnly)
{
    serve();
    EXPECT_EQ(send(port, request("GET", "/")).status, 200u);
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    boost::system::error_code error;
    socket.connect({boost::asio::ip::make_address("127.0.0.2"), port}, error);
    EXPECT_TRUE(error) << "127.0.0.2 must not reach a server bound to 127.0.0.1";
}

TEST_F(LocalServer, EveryStartMakesNewTokens)
{
    auto const first = build().state();
    auto const second = build().state();
    for (auto const* state : {&first, &second}) {
        EXPECT_EQ(state->host, host());
        EXPECT_EQ(state->session_token.size(), 36u);
        EXPECT_TRUE(is_uuid_text(state->session_token));
        EXPECT_TRUE(is_uuid_text(state->csrf_token));
        EXPECT_NE(state->session_token, state->csrf_token);
    }
    EXPECT_NE(first.session_token, second.session_token);
    EXPECT_NE(first.csrf_token, second.csrf_token);
}

TEST_F(LocalServer, TheFirstRouterBuiltRecordsThePort)
{
    reset_server_port_for_testing();
    build();
    EXPECT_EQ(recorded_server_port(), port);
    (void)build_api_router(RouterOptions{.service = service, .interface_folder = interface_folder, .port = 1});
    EXPECT_EQ(recorded_server_port(), port);
    reset_server_port_for_testing();
}

TEST_F(LocalServer, TheRunningProgramServesTheFolderBesideTheExecutable)
{
    auto const runtime_folder = dir / "bin";
    std::filesystem::create_directories(runtime_folder / "ui-dist");
    std::ofstream(runtime_folder / "ui-dist" / "index.html") << "beside";
    router = start_local_server(service, runtime_folder, port);
    EXPECT_EQ(router->interface_folder(), runtime_folder / "ui-dist");
    serve();
    EXPECT_EQ(send(port, request("GET", "/")).body, "beside");
}

TEST_F(LocalServer, KeepsAConnectionForSeveralRequests)
{
    serve();
    auto const one = request_text(request("GET", "/"));
    auto const reply = exchange_raw(port, one + one);  // pipelined; the first answer is read
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.header("connection"), "");
}

TEST_F(LocalServer, AnswersAMalformedRequestWith400)
{
    serve();
    auto const reply = exchange_raw(port, "GET / HTTP/1.1\r\nHost: " + host() + "\r\nBad Header\r\n\r\n");
    EXPECT_EQ(reply.status, 400u);
}

TEST_F(LocalServer, StoppingLetsARequestInProgressFinish)
{
    build();
    std::promise<void> entered;
    std::shared_future<void> release_future;
    std::promise<void> release;
    release_future = release.get_future().share();
    ASSERT_TRUE(router->set_handler(
        "/api/v2/{*path}", RouteMethod::Get,
        [&](RouteContext&) -> boost::asio::awaitable<Answer> {
            entered.set_value();
            boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
            while (release_future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
                timer.expires_after(std::chrono::milliseconds(5));
                co_await timer.async_wait(boost::asio::use_awaitable);
            }
            Answer answer = empty_answer(http::status::ok);
            answer.message.body() = "finished";
            co_return answer;
        },
        BodyUse::Standard));
    serve();

    auto in_flight = std::async(std::launch::async, [&] { return send(port, api_request("GET", "/api/v2/slow")); });
    entered.get_future().wait();
    // An idle keep-alive connection is cut at the stop rather than waited for.
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket idle(io);
    idle.connect({boost::asio::ip::address_v4::loopback(), port});

    stop_sender->send(StopServer{});
    stop_sender.reset();
    EXPECT_EQ(serving.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    release.set_value();
    auto const reply = in_flight.get();
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body, "finished");
    EXPECT_EQ(reply.header("connection"), "close");
    EXPECT_TRUE(stop());

    boost::system::error_code error;
    boost::asio::ip::tcp::socket late(io);
    late.connect({boost::asio::ip::address_v4::loopback(), port}, error);
    EXPECT_TRUE(error) << "the listener is closed";
}

TEST_F(LocalServer, DroppingTheStopSenderStopsTheServerToo)
{
    serve();
    EXPECT_EQ(send(port, request("GET", "/")).status, 200u);
    stop_sender.reset();
    EXPECT_EQ(serving.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST_F(LocalServer, TheStopSlotHandsTheSenderToTheExit)
{
    serve();
    ServerStopSlot::put(std::move(*stop_sender));
    stop_sender.reset();
    EXPECT_EQ(serving.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    auto taken = ServerStopSlot::take();
    ASSERT_TRUE(taken.has_value());
    EXPECT_FALSE(ServerStopSlot::take().has_value());
    taken->send(StopServer{});
    EXPECT_EQ(serving.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

}  // namespace
}  // namespace zolk::server::testing
