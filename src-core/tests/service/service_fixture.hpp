// A service built over a temporary data root: real stores on their files, and a harness whose Codex runtime is the
// fake engine (not started: construction never talks to the engine).
#pragma once

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "app_store/app_store.hpp"
#include "composition/service_start.hpp"
#include "debug_log/debug_log.hpp"
#include "harness/harness_fixture.hpp"
#include "history_store/history_fill.hpp"
#include "service/open_service.hpp"
#include "service/service.hpp"

namespace zolk::service::testing {

class ServiceFixture : public harness::testing::HarnessFixture {
public:
    std::filesystem::path app_db() const { return core_dir() / "app.sqlite3"; }

    [[nodiscard]] Result<std::shared_ptr<Service>> open()
    {
        if (!harness)
            create();
        // Through the composition root, so the service decorates its answers as the program's does.
        return composition::open_service(ServiceOptions{.root = dir.path(),
                                                        .app_db_path = app_db(),
                                                        .harness = harness,
                                                        .blocking_executor = runtime->blocking_executor()});
    }

    // Runs SQL on the application store before the service opens it (the store is closed again afterwards).
    template <class... Args>
    void seed(std::string_view sql, Args const&... args)
    {
        std::filesystem::create_directories(core_dir());
        auto store = ZOLK_ASSERT_OK(app_store::open_app_store(app_db()));
        auto lock = ZOLK_ASSERT_OK(store->lock());
        ZOLK_ASSERT_OK(lock->execute(sql, args...));
    }

    // A chat row; an empty name is stored as the empty text.
    static constexpr std::string_view kInsertChat =
        "INSERT INTO desktop_chats(id,name,thread_id,state,pinned,created_at,updated_at) VALUES(?1,?2,?3,?4,0,1,?5)";

    std::string debug_log_text() const
    {
        std::string text;
        std::error_code ec;
        for (auto const& entry : std::filesystem::directory_iterator(debug_log::logs_folder(dir.path()), ec)) {
            std::ifstream in(entry.path());
            text.append(std::istreambuf_iterator<char>(in), {});
        }
        return text;
    }
};

// A service opened before each test, with SQL run on its own application store.
class OpenServiceFixture : public ServiceFixture {
public:
    void SetUp() override
    {
        create();
        service = ZOLK_ASSERT_OK(open());
    }

    template <class... Args>
    void exec(std::string_view sql, Args const&... args)
    {
        auto lock = ZOLK_ASSERT_OK(service->store().lock());
        ZOLK_ASSERT_OK(lock->execute(sql, args...));
    }

    std::shared_ptr<Service> service;
};

// "turn-000", "turn-001", …: turn ids that sort in the order they were numbered.
inline std::string numbered_turn_id(int n)
{
    char id[32];
    std::snprintf(id, sizeof id, "turn-%03d", n);
    return id;
}

// A chat on `thread` whose stored history holds `count` turns, each a person's message and the answer.
inline void store_answered_turns(Service& service, std::string const& chat, std::string const& thread, int count)
{
    {
        auto lock = ZOLK_ASSERT_OK(service.store().lock());
        ZOLK_ASSERT_OK(lock->execute(ServiceFixture::kInsertChat, chat, "Chat", thread, "ready", 1));
    }
    std::vector<Json> items;
    std::vector<Json> turns;
    for (int n = 0; n < count; ++n) {
        std::string const turn = numbered_turn_id(n);
        items.push_back(Json{{"turn_id", turn}, {"item_id", "u-" + turn}, {"role", "user"}, {"type", "userMessage"},
                             {"text", "pregunta " + turn}});
        items.push_back(Json{{"turn_id", turn}, {"item_id", "a-" + turn}, {"role", "assistant"},
                             {"type", "agentMessage"}, {"text", "respuesta"}});
        turns.push_back(Json{{"id", turn}, {"engine_state", "completed"}, {"status", "completed"}});
    }
    ZOLK_ASSERT_OK(history_store::mark_history_filled(service.store(), chat, thread, items, turns, 0));
}

// The ids of a chat page's turns, in page order.
inline std::vector<std::string> page_turn_ids(Json const& page)
{
    std::vector<std::string> ids;
    for (auto const& turn : page["native_turns"])
        ids.push_back(turn["id"].get<std::string>());
    return ids;
}

}  // namespace zolk::service::testing
