#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "app_store/app_store.hpp"
#include "foundation/uuid.hpp"
#include "memory_scope/memory_scope.hpp"
#include "support/result_assertions.hpp"
#include "support/temp_dir.hpp"

namespace zolk::memory_scope {
namespace {

using zolk::testing::is_error;

constexpr std::string_view kChatA = "0a1b2c3d-4e5f-4a6b-8c7d-0e1f2a3b4c5d";
constexpr std::string_view kChatB = "1b2c3d4e-5f6a-4b7c-9d8e-1f2a3b4c5d6e";

class MemoryScopeOfChat : public ::testing::Test {
public:
    MemoryScopeOfChat()
    {
        store = ZOLK_ASSERT_OK(app_store::open_app_store(dir / "core" / "app.sqlite3"));
        exec("INSERT INTO desktop_chats(id,name,created_at,updated_at) VALUES('" + std::string(kChatA) +
             "','A',1,1),('" + std::string(kChatB) + "','B',1,1)");
    }

    void exec(std::string const& sql)
    {
        auto lock = ZOLK_ASSERT_OK(store->lock());
        ZOLK_ASSERT_OK(lock.db().exec(sql));
    }

    zolk::testing::TempDir dir;
    std::shared_ptr<app_store::AppStore> store;
};

TEST_F(MemoryScopeOfChat, MarksOnlyTheProfilesPrincipalChat)
{
    // No pinned chat yet: the profile has no principal chat.
    auto const before = ZOLK_ASSERT_OK(resolve_memory_scope(*store, kChatA));
    EXPECT_FALSE(before.principal);
    EXPECT_TRUE(is_uuid_text(before.profile_id));

    exec("UPDATE desktop_chats SET pinned=1 WHERE id='" + std::string(kChatA) + "'");
    struct Case {
        std::string_view chat;
        bool principal;
    };
    for (auto const& c : {Case{kChatA, true}, Case{kChatB, false}}) {
        auto const scope = ZOLK_ASSERT_OK(resolve_memory_scope(*store, c.chat));
        EXPECT_EQ(scope.principal, c.principal) << c.chat;
        EXPECT_EQ(scope.chat_id, c.chat);
        EXPECT_EQ(scope.profile_id, before.profile_id);
    }
}

TEST_F(MemoryScopeOfChat, RefusesAChatThatDoesNotExist)
{
    EXPECT_TRUE(is_error(resolve_memory_scope(*store, "2c3d4e5f-6a7b-4c8d-9e0f-2a3b4c5d6e7f"), "not_found", 404,
                         "Este chat no existe."));
}

}  // namespace
}  // namespace zolk::memory_scope
