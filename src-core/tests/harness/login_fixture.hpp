// A harness connected to the fake engine for the sign-in tests: the engine's answers to the login requests come
// from rules the test gives, and the page opener is a script that records what it was asked to open and then
// waits until the test releases it (or its folder is gone).
#pragma once

#include <fstream>
#include <thread>

#include "harness/connection/connect_engine.hpp"
#include "harness/accounts/engine_login.hpp"
#include "harness/connection/engine_request.hpp"
#include "harness/connection/engine_stop.hpp"
#include "harness_fixture.hpp"

namespace zolk::harness::testing {

inline constexpr std::string_view kVerificationUrl = "https://auth.openai.com/codex/device";

inline Json login_answer(std::string login_id = "login-1", Json url = std::string(kVerificationUrl),
                         Json user_code = "ABCD-1234")
{
    return Json{{"loginId", std::move(login_id)}, {"verificationUrl", std::move(url)},
                {"userCode", std::move(user_code)}, {"expiresInSecs", 900}};
}

class LoginFixture : public HarnessFixture {
public:
    // Builds the harness with the recording opener, writes the scenario and connects.
    void connect()
    {
        auto settings = fast_settings();
        settings.browser_opener = opener_path().string();
        create(settings);
        write_opener();
        EngineWorld::connect();
    }

    Result<Json> start(bool consent = true) { return run(start_engine_login(harness, consent)); }

    // The messages the engine received with this method, in order.
    std::vector<Json> received(std::string_view method) const
    {
        std::vector<Json> out;
        for (auto const& message : scenario.recorded_messages())
            if (json_string_member(message, "method") == method)
                out.push_back(message);
        return out;
    }

    engine_state::ConnectionId generation() { return harness->operations().connection(); }
    bool marker_set() { return harness->accounts().login_records()->start_marker.unconfirmed; }
    std::optional<std::string> pending_login_id()
    {
        auto state = harness->operations().lock();
        return state->pending_login ? std::optional(state->pending_login->login_id) : std::nullopt;
    }

    std::filesystem::path opener_path() const { return dir.path() / "opener.sh"; }
    std::filesystem::path opened_path() const { return dir.path() / "opened.txt"; }

    // The addresses the opener received, once `count` of them arrived (the opener runs detached).
    std::vector<std::string> opened(std::size_t count = 0) const
    {
        std::vector<std::string> lines;
        for (int round = 0; round < 500; ++round) {
            lines.clear();
            std::ifstream in(opened_path());
            for (std::string line; std::getline(in, line);)
                lines.push_back(line);
            if (lines.size() >= count)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return lines;
    }

    void release_opener() const { std::ofstream(dir.path() / "release").put('\n'); }

    void TearDown() override
    {
        release_opener();
        if (harness)
            run(stop_engine(*harness));
    }

private:
    void write_opener() const
    {
        std::ofstream out(opener_path());
        out << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened_path().string() << "'\n"
            << "while [ -d '" << dir.path().string() << "' ] && [ ! -e '" << (dir.path() / "release").string()
            << "' ]; do sleep 0.05; done\n";
        out.close();
        std::filesystem::permissions(opener_path(), std::filesystem::perms::owner_all);
    }
};

}  // namespace zolk::harness::testing
