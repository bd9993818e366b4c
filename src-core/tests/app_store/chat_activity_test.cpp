#include <gtest/gtest.h>

#include "app_store/chat_activity.hpp"
#include "foundation/utf8.hpp"
#include "store_fixture.hpp"

namespace zolk::app_store {
namespace {

using zolk::testing::is_error;

struct ChatActivity : testing::StoreFixture {
    ChatActivity() { add_chat("c"); }
};

TEST_F(ChatActivity, StoresSanitizedPublicEntriesOncePerEngineEvent)
{
    ActivityEntry entry{.chat_id = "c", .kind = "browser", .text = "abrió una pestaña", .turn_id = "t1",
                        .source_event_id = 42,
                        .payload = Json{{"url", "https://x"}, {"AccessToken", "s3cr3t"}, {"list", Json::array()}},
                        .provenance = Json{{"source", "Zolk"}, {"cookie", "c"}}};
    for (int i = 0; i < 150; ++i)
        entry.payload["list"].push_back(i);
    ZOLK_ASSERT_OK(append_chat_activity(*store, entry));
    entry.text = "otra vez";
    ZOLK_ASSERT_OK(append_chat_activity(*store, entry));  // the same engine event: ignored
    entry.source_event_id.reset();
    ZOLK_ASSERT_OK(append_chat_activity(*store, entry));
    ZOLK_ASSERT_OK(append_chat_activity(*store, entry));  // without an event id rows never merge

    auto const stored = rows("SELECT text,payload,provenance,visibility FROM desktop_activity ORDER BY seq LIMIT 1");
    EXPECT_EQ(stored.find("s3cr3t"), std::string::npos);
    EXPECT_EQ(stored.find("cookie"), std::string::npos);
    EXPECT_NE(stored.find("\"visibility\":\"public\""), std::string::npos);
    EXPECT_NE(stored.find("99]"), std::string::npos);
    EXPECT_EQ(stored.find(",100"), std::string::npos);
    EXPECT_EQ(rows("SELECT COUNT(*) AS n FROM desktop_activity"), R"([{"n":3}])");
}

TEST_F(ChatActivity, RefusesPrivateReasoningWhateverItsCaseAndCutsLongText)
{
    for (std::string_view kind : {"reasoning_private_note", "xchain_of_thoughtx", "Private", "CHAIN_OF_THOUGHT"})
        EXPECT_TRUE(is_error(append_chat_activity(*store, ActivityEntry{.chat_id = "c", .kind = kind, .text = "x"}),
                             "invalid_input", 400, "No se conserva razonamiento privado como actividad pública."))
            << kind;
    EXPECT_TRUE(is_error(append_chat_activity(*store, ActivityEntry{.chat_id = "nope", .kind = "k", .text = "x"}),
                         "not_found", 404, "Este chat no existe."));

    std::string long_text;
    for (int i = 0; i < 7000; ++i)
        long_text += "ñ";
    ZOLK_ASSERT_OK(append_chat_activity(*store, ActivityEntry{.chat_id = "c", .kind = "note", .text = long_text}));
    auto lock = ZOLK_ASSERT_OK(store->lock());
    auto text = ZOLK_ASSERT_OK(lock->query_text("SELECT text FROM desktop_activity"));
    EXPECT_EQ(utf8_length(*text), 6000u);
}

}  // namespace
}  // namespace zolk::app_store
