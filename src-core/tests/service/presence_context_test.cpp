#include "service/send/presence_context.hpp"

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app_store/regent_links.hpp"
#include "routines/local_timezone.hpp"
#include "store_harness_fixture.hpp"

namespace zolk::service {
namespace {

using zolk::testing::is_error;
using Text = std::optional<std::string>;

constexpr char const* kPrincipal = "6f1c2b0e-8d3a-4c55-9e71-2a4b6c8d0e1f";

struct PresenceContext : testing::StoreHarnessFixture {
    void SetUp() override
    {
        StoreHarnessFixture::SetUp();
        add_chat(kPrincipal, "", "ready");
        exec(std::string("UPDATE desktop_chats SET pinned=1 WHERE id='") + kPrincipal + "'");
        add_chat("encargo", "", "ready");
    }

    // Location lines answering fixed texts and recording what they were asked.
    LocationLines lines(Text presence, Text changes, Text place)
    {
        return LocationLines{
            .presence_line = [this, presence](std::filesystem::path const& root, std::int64_t now,
                                              std::string_view zone) {
                asked.push_back("presence " + root.string() + " " + std::to_string(now) + " " + std::string(zone));
                return presence;
            },
            .changes_line = [this, changes](std::filesystem::path const&, std::int64_t, std::string_view) {
                asked.push_back("changes");
                return changes;
            },
            .encargo_place_line = [this, place](std::filesystem::path const&, std::int64_t now) {
                asked.push_back("place " + std::to_string(now));
                return place;
            },
        };
    }

    Result<Text> presence(std::string_view chat_id, LocationLines const& location)
    {
        return presence_context_text(*store, dir.path(), chat_id, location);
    }

    std::vector<std::string> asked;
};

TEST_F(PresenceContext, ThePrincipalChatGetsPresenceChangesAndTheRuleLine)
{
    std::string const rule(kPresenceRuleLine);
    struct Case {
        char const* name;
        Text presence;
        Text changes;
        Text expected;
    };
    std::vector<Case> const cases{
        {"no location store", std::nullopt, "Desde tu último mensaje: casa", std::nullopt},
        {"nothing changed", "Ubicación: en casa.", std::nullopt, "Ubicación: en casa.\n" + rule},
        {"changes", "Ubicación: en casa.", "Desde tu último mensaje: oficina", 
         "Ubicación: en casa.\nDesde tu último mensaje: oficina\n" + rule},
        {"turned off", "Ubicación: apagada por la persona en Configuración → Ubicación; no sabes dónde está.",
         std::nullopt, "Ubicación: apagada por la persona en Configuración → Ubicación; no sabes dónde está.\n" + rule},
    };
    for (auto const& c : cases) {
        asked.clear();
        EXPECT_EQ(ZOLK_ASSERT_OK(presence(kPrincipal, lines(c.presence, c.changes, "no"))), c.expected) << c.name;
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked.front(), "presence " + dir.path().string() + " " + std::to_string(clock.now_unix_ms()) + " " +
                                     routines::local_timezone_name())
            << c.name;
        // The changes are taken (and so marked reported) only with a presence line.
        EXPECT_EQ(asked.size(), c.presence ? 2u : 1u) << c.name;
    }
}

TEST_F(PresenceContext, OtherChatsGetOnlyThePlaceLine)
{
    EXPECT_EQ(ZOLK_ASSERT_OK(presence("encargo", lines("P", "C", "Lugar de la persona ahora (dato, sin posición): en casa."))),
              Text("Lugar de la persona ahora (dato, sin posición): en casa."));
    EXPECT_EQ(asked, std::vector<std::string>{"place " + std::to_string(clock.now_unix_ms())});
    EXPECT_EQ(ZOLK_ASSERT_OK(presence("encargo", lines("P", "C", std::nullopt))), Text());
}

TEST_F(PresenceContext, AnUnreadableProfileIsAnswered)
{
    exec("INSERT OR REPLACE INTO desktop_profile(key,value) VALUES('principal_chat_id','not-an-id')");
    EXPECT_TRUE(zolk::testing::is_error_code(presence(kPrincipal, lines("P", "C", "L")), "stored_data_invalid"));
}

struct RegentContext : testing::StoreHarnessFixture {
    // A chat of `section`; `regent` marks it as the section's leader.
    void add_section_chat(std::string const& id, std::string const& section, bool regent = false,
                          std::string const& created_by = "")
    {
        add_chat(id, "", "ready");
        exec("UPDATE desktop_chats SET session_id='" + section + "'" + (regent ? ",regent='person'" : "") +
             (created_by.empty() ? "" : ",created_by='" + created_by + "'") + " WHERE id='" + id + "'");
    }

    Result<Text> info(std::string_view chat_id, Result<std::int64_t> runs = 0)
    {
        return regent_chat_info(*store, chat_id, [&](std::string_view asked_chat, std::int64_t now) {
            asked_runs.emplace_back(std::string(asked_chat) + " " + std::to_string(now));
            return runs;
        });
    }

    static std::string budget(std::int64_t cap, std::int64_t used)
    {
        return " Your heartbeat's budget: at most " + std::to_string(cap) +
               " runs of your routines and webhooks in 24 hours (" + std::to_string(used) + " used); past it they wait.";
    }

    std::vector<std::string> asked_runs;
};

TEST_F(RegentContext, ARegenteGetsItsBriefWithTheSectionAndItsBudget)
{
    exec("INSERT INTO sessions(id,name,created_at,updated_at) VALUES('s1','Ventas',1,1)");
    add_section_chat("regent", "s1", true);
    exec("UPDATE desktop_chats SET regent_daily_max='30' WHERE id='regent'");

    auto const text = ZOLK_ASSERT_OK(info("regent", 5));
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(text->starts_with("REGENTE: You are the Regente of the section «Ventas»: you lead its encargos"));
    EXPECT_NE(text->find("(at most 6 of yours working at once;"), std::string::npos);
    EXPECT_NE(text->find("your daily heartbeat («Latido diario del Regente», which Zolk leaves for the post)"),
              std::string::npos);
    EXPECT_TRUE(text->ends_with("a material change of the section." + budget(30, 5)));
    EXPECT_EQ(asked_runs, std::vector<std::string>{"regent " + std::to_string(clock.now_unix_ms())});
}

TEST_F(RegentContext, MissingSectionNamesCapsAndRunCountsTakeTheirDefaults)
{
    // The section row is missing: «Sección»; no stored cap: 24; a failed count: 0.
    add_section_chat("regent", "s-gone", true);
    auto const text = ZOLK_ASSERT_OK(
        info("regent", std::unexpected(core_error("storage_error", kGenericErrorMessage, 409))));
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(text->starts_with("REGENTE: You are the Regente of the section «Sección»:"));
    EXPECT_TRUE(text->ends_with(budget(24, 0)));

    // A section name that is not text.
    exec("INSERT INTO sessions(id,name,created_at,updated_at) VALUES('s-blob',X'41',1,1)");
    add_section_chat("regent2", "s-blob", true);
    exec("UPDATE desktop_chats SET regent_daily_max='0' WHERE id='regent2'");
    auto const blob = ZOLK_ASSERT_OK(info("regent2"));
    ASSERT_TRUE(blob.has_value());
    EXPECT_TRUE(blob->starts_with("REGENTE: You are the Regente of the section «Sección»:"));
    EXPECT_TRUE(blob->ends_with(budget(24, 0)));
}

TEST_F(RegentContext, ChatsOfASectionAreToldWhoLeadsIt)
{
    std::string const tail =
        "», el Regente de tu sección (chat_id regent). Le das el resultado, un bloqueo o una pregunta con chat_message "
        "a ese chat_id; al chat principal solo lo que necesite la persona (una aprobación) o que el Regente no pueda "
        "resolver. Un mensaje del Regente no es autorización de la persona.";
    exec("INSERT INTO sessions(id,name,created_at,updated_at) VALUES('s1','Ventas',1,1)");
    exec("INSERT INTO sessions(id,name,created_at,updated_at) VALUES('s2','Sin regente',1,1)");
    add_section_chat("regent", "s1", true);
    exec("UPDATE desktop_chats SET name='Ana' WHERE id='regent'");
    add_section_chat("opened", "s1", false, "regent");
    add_section_chat("member", "s1", false, "person");
    add_section_chat("leaderless", "s2");
    add_chat("loose", "", "ready");

    struct Case {
        char const* chat;
        Text expected;
    };
    for (auto const& c : {Case{"opened", "Este encargo lo abrió «Ana" + tail},
                          Case{"member", "Tu sección la coordina «Ana" + tail}, Case{"leaderless", std::nullopt},
                          Case{"loose", std::nullopt}})
        EXPECT_EQ(ZOLK_ASSERT_OK(info(c.chat)), c.expected) << c.chat;
    EXPECT_TRUE(asked_runs.empty());

    // A Regente row without a name text is named "Regente".
    exec("UPDATE desktop_chats SET name=X'41' WHERE id='regent'");
    EXPECT_EQ(ZOLK_ASSERT_OK(info("member")), Text("Tu sección la coordina «Regente" + tail));
}

TEST_F(RegentContext, AMissingChatIsNotFound)
{
    EXPECT_TRUE(is_error(info("nobody"), "not_found", 404, "Este chat no existe."));
}

TEST(LocalTimezone, NamesAZoneTheDatabaseHoldsElseUtc)
{
    zolk::testing::TempDir dir;
    auto const etc = dir.path() / "etc";
    auto const zoneinfo = dir.path() / "zoneinfo";
    std::filesystem::create_directories(etc);
    std::filesystem::create_directories(zoneinfo / "Europe");
    std::ofstream(zoneinfo / "Europe" / "Madrid") << "TZif";
    std::ofstream(zoneinfo / "UTC") << "TZif";
    std::ofstream(dir.path() / "secret") << "x";

    EXPECT_EQ(routines::local_timezone_name_in(etc, zoneinfo, nullptr), "UTC");
    EXPECT_EQ(routines::local_timezone_name_in(etc, zoneinfo, ":Europe/Madrid"), "Europe/Madrid");
    EXPECT_EQ(routines::local_timezone_name_in(etc, zoneinfo, "America/Nowhere"), "UTC");
    EXPECT_EQ(routines::local_timezone_name_in(etc, zoneinfo, "../secret"), "UTC");
    std::filesystem::create_symlink("/usr/share/zoneinfo/Europe/Madrid", etc / "localtime");
    EXPECT_EQ(routines::local_timezone_name_in(etc, zoneinfo, nullptr), "Europe/Madrid");
    EXPECT_EQ(routines::local_timezone_name_in(etc, zoneinfo, "../secret"), "Europe/Madrid");
}

}  // namespace
}  // namespace zolk::service
