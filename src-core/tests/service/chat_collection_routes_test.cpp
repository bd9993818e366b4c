#include "service/routes/chat_collection_routes.hpp"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "app_store/chats.hpp"
#include "app_store/sessions.hpp"
#include "foundation/path_text.hpp"
#include "service/routes/route_rows.hpp"
#include "service/routes/chat_rename_move_routes.hpp"
#include "service_fixture.hpp"

namespace zolk::service {
namespace {

using zolk::testing::is_error;

constexpr std::string_view kChats = "/api/v2/chats";
constexpr std::string_view kSections = "/api/v2/sessions";

CoreError const kOutsideContract = core_error("invalid_input", "Campos fuera del contrato.", 400);
CoreError const kMissingField = core_error("invalid_input", "Falta un campo válido.", 400);
CoreError const kGenericInvalid = core_error("invalid_input", kGenericErrorMessage, 409);

Json const kMemoryReady = Json{{"available", true}, {"issues", Json::array()}};

// A service over its own store; chats and sections are made through the routes themselves or seeded as rows.
class ChatCollectionRoutes : public testing::OpenServiceFixture {
protected:
    Result<Json> route(RouteHandler handler, std::string_view path, Json const& body,
                       CallerKind caller = CallerKind::person)
    {
        RouteRequest const request{*service, path, body, caller, split_request_path(path)};
        return run(handler(request));
    }

    Result<Json> chat_route(ChatRouteHandler handler, std::string const& chat_id, std::string_view action,
                            Json const& body, CallerKind caller = CallerKind::person)
    {
        std::string const path = "/api/v2/chats/" + chat_id + "/" + std::string(action);
        RouteRequest const request{*service, path, body, caller, split_request_path(path)};
        Json const chat = ZOLK_ASSERT_OK(app_store::read_chat(service->store(), chat_id));
        return run(handler(ChatRouteRequest{request, chat_id, chat}));
    }

    Json chat_row(std::string const& chat_id)
    {
        return ZOLK_ASSERT_OK(app_store::read_chat_row(service->store(), chat_id));
    }

    std::string new_section(std::string const& name)
    {
        Json const body = {{"action", "create"}, {"name", name}};
        return ZOLK_ASSERT_OK(route(sections_route, kSections, body)).at("id").get<std::string>();
    }

    std::string new_chat(std::string const& name)
    {
        Json const body = {{"name", name}};
        return ZOLK_ASSERT_OK(route(create_chat_route, kChats, body)).at("id").get<std::string>();
    }

    // Puts the chat into the section as the section's Regente.
    void make_regent(std::string const& chat_id, std::string const& section_id)
    {
        exec("UPDATE desktop_chats SET session_id=?1, regent='person' WHERE id=?2", section_id, chat_id);
    }
};

TEST_F(ChatCollectionRoutes, CreatedChatsAndSectionsCarryTheMemoryReport)
{
    Json const chat_body = {{"name", "Plan de viaje"}};
    auto const chat = ZOLK_ASSERT_OK(route(create_chat_route, kChats, chat_body));
    EXPECT_EQ(chat.at("name"), "Plan de viaje");
    EXPECT_EQ(chat.at("memory_initialization"), kMemoryReady);

    // An agent may open a chat as long as it does not say who opened it.
    Json const agent_body = {{"name", "Encargo"}, {"opened_by", nullptr}};
    auto const opened = ZOLK_ASSERT_OK(route(create_chat_route, kChats, agent_body, CallerKind::agent));
    EXPECT_EQ(opened.at("memory_initialization"), kMemoryReady);

    Json const section_body = {{"action", "create"}, {"name", "Viajes"}};
    auto const section = ZOLK_ASSERT_OK(route(sections_route, kSections, section_body));
    EXPECT_EQ(section.at("name"), "Viajes");
    EXPECT_EQ(section.at("memory_initialization"), kMemoryReady);
    EXPECT_FALSE(section.contains("action"));

    // Without an open memory store the report says so, and the creation stands.
    service->set_memory_runtime(nullptr);
    Json const later_body = {{"name", "Sin memoria"}};
    auto const later = ZOLK_ASSERT_OK(route(create_chat_route, kChats, later_body));
    EXPECT_EQ(later.at("memory_initialization"), (Json{{"available", false}}));
    EXPECT_EQ(chat_row(later.at("id").get<std::string>()).at("name"), "Sin memoria");
}

TEST_F(ChatCollectionRoutes, RefusesBodiesAndCallersOutsideEachRoutesRules)
{
    auto const chat_id = new_chat("Chat");
    auto const section_id = new_section("Sección");
    struct Case {
        std::string name;
        RouteHandler handler;  // null: the chat action below
        ChatRouteHandler chat_handler;
        std::string_view path_or_action;
        Json body;
        CallerKind caller;
        CoreError error;
    } const cases[] = {
        {"agent names the opener", create_chat_route, nullptr, kChats, {{"opened_by", "person"}}, CallerKind::agent,
         core_error("consent_required", "Solo la persona abre un chat propio en una sección.", 403)},
        {"unknown chat member", create_chat_route, nullptr, kChats, {{"color", "rojo"}}, CallerKind::person,
         core_error("invalid_input", "Hay campos fuera del contrato.", 400)},
        {"capitalised action", sections_route, nullptr, kSections, {{"action", "Create"}, {"name", "x"}},
         CallerKind::person, kGenericInvalid},
        {"unknown action", sections_route, nullptr, kSections, {{"action", "remove"}, {"id", section_id}},
         CallerKind::person, kGenericInvalid},
        {"no action", sections_route, nullptr, kSections, Json::object(), CallerKind::person, kGenericInvalid},
        {"action not text", sections_route, nullptr, kSections, {{"action", 1}}, CallerKind::person,
         kGenericInvalid},
        {"body not an object", sections_route, nullptr, kSections, Json::array({"create"}), CallerKind::person,
         kGenericInvalid},
        {"create with a stray member", sections_route, nullptr, kSections,
         {{"action", "create"}, {"name", "x"}, {"color", "rojo"}}, CallerKind::person, kOutsideContract},
        {"rename without id", sections_route, nullptr, kSections, {{"action", "rename"}, {"name", "x"}},
         CallerKind::person, kMissingField},
        {"rename of a missing section", sections_route, nullptr, kSections,
         {{"action", "rename"}, {"id", "nada"}, {"name", "x"}}, CallerKind::person,
         core_error("not_found", "Esa sesión no existe.", 404)},
        {"delete with a stray member", sections_route, nullptr, kSections,
         {{"action", "delete"}, {"id", section_id}, {"name", "x"}}, CallerKind::person, kOutsideContract},
        {"delete with a numeric id", sections_route, nullptr, kSections, {{"action", "delete"}, {"id", 7}},
         CallerKind::person, kMissingField},
        {"agent renames a chat", nullptr, chat_name_route, "name", {{"name", "Otro"}}, CallerKind::agent,
         core_error("consent_required", "Solo la persona cambia el nombre de un chat.", 403)},
        {"chat rename with a stray member", nullptr, chat_name_route, "name", {{"name", "Otro"}, {"x", 1}},
         CallerKind::person, core_error("invalid_input", "Hay campos fuera del contrato.", 400)},
        {"empty chat name", nullptr, chat_name_route, "name", {{"name", "  "}}, CallerKind::person,
         core_error("invalid_input", "El nombre del chat no es válido: entre 1 y 100 caracteres.", 400)},
        {"section id a number", nullptr, chat_session_route, "session", {{"session_id", 5}}, CallerKind::person,
         kGenericInvalid},
        {"move with a stray member", nullptr, chat_session_route, "session", {{"session", section_id}},
         CallerKind::agent, kOutsideContract},
        {"move into a missing section", nullptr, chat_session_route, "session", {{"session_id", "nada"}},
         CallerKind::person, core_error("not_found", "Esa sesión no existe.", 404)},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const answer = c.handler ? route(c.handler, c.path_or_action, c.body, c.caller)
                                      : chat_route(c.chat_handler, chat_id, c.path_or_action, c.body, c.caller);
        EXPECT_TRUE(is_error(answer, c.error.code, c.error.status, c.error.message));
    }
    EXPECT_EQ(chat_row(chat_id).at("name"), "Chat");
    EXPECT_TRUE(chat_row(chat_id).at("session_id").is_null());
    auto const sections = ZOLK_ASSERT_OK(app_store::list_sessions(service->store()));
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(sections.at(0).at("name"), "Sección");
}

TEST_F(ChatCollectionRoutes, RenamesAndMovesChatsAndSections)
{
    auto const chat_id = new_chat("Chat");
    auto const section_id = new_section("Trabajo");

    Json const rename_section = {{"action", "rename"}, {"id", section_id}, {"name", "Oficina"}};
    EXPECT_EQ(ZOLK_ASSERT_OK(route(sections_route, kSections, rename_section)).at("name"), "Oficina");

    Json const rename_chat = {{"name", "Informe semanal"}};
    EXPECT_EQ(ZOLK_ASSERT_OK(chat_route(chat_name_route, chat_id, "name", rename_chat)).at("name"),
              "Informe semanal");
    EXPECT_EQ(chat_row(chat_id).at("name_by"), "person");

    // Anyone may move a chat: into a section by its id, out of every section with null or without the member.
    Json const into = {{"session_id", section_id}};
    auto const moved = ZOLK_ASSERT_OK(chat_route(chat_session_route, chat_id, "session", into, CallerKind::agent));
    EXPECT_EQ(moved.at("session_id"), section_id);
    for (Json const& out : {Json{{"session_id", nullptr}}, Json::object()}) {
        SCOPED_TRACE(out.dump());
        EXPECT_EQ(chat_row(chat_id).at("session_id"), section_id);
        EXPECT_TRUE(ZOLK_ASSERT_OK(chat_route(chat_session_route, chat_id, "session", out)).at("session_id").is_null());
        ZOLK_ASSERT_OK(chat_route(chat_session_route, chat_id, "session", into));
    }
}

TEST_F(ChatCollectionRoutes, ARegenteKeepsItsLeadOnlyWithinItsOwnSection)
{
    auto const chat_id = new_chat("Regente");
    auto const home = new_section("Casa");
    auto const other = new_section("Otra");
    make_regent(chat_id, home);

    Json const stay = {{"session_id", home}};
    ZOLK_ASSERT_OK(chat_route(chat_session_route, chat_id, "session", stay));
    EXPECT_EQ(chat_row(chat_id).at("regent"), "person");

    Json const away = {{"session_id", other}};
    EXPECT_EQ(ZOLK_ASSERT_OK(chat_route(chat_session_route, chat_id, "session", away)).at("session_id"), other);
    EXPECT_TRUE(chat_row(chat_id).at("regent").is_null());

    make_regent(chat_id, home);
    Json const out = {{"session_id", nullptr}};
    ZOLK_ASSERT_OK(chat_route(chat_session_route, chat_id, "session", out));
    EXPECT_TRUE(chat_row(chat_id).at("regent").is_null());
}

TEST_F(ChatCollectionRoutes, DeletingASectionKeepsItsChatsOutsideAnySection)
{
    auto const leader = new_chat("Regente");
    auto const member = new_chat("Miembro");
    auto const section_id = new_section("Proyecto");
    make_regent(leader, section_id);
    exec("UPDATE desktop_chats SET session_id=?1 WHERE id=?2", section_id, member);

    Json const body = {{"action", "delete"}, {"id", section_id}};
    auto const deleted = ZOLK_ASSERT_OK(route(sections_route, kSections, body, CallerKind::agent));
    EXPECT_EQ(deleted.at("deleted"), true);
    EXPECT_EQ(deleted.at("chats_moved"), 2);
    for (auto const& chat_id : {leader, member}) {
        EXPECT_TRUE(chat_row(chat_id).at("session_id").is_null());
        EXPECT_TRUE(chat_row(chat_id).at("regent").is_null());
    }
    // A section already gone answers that nothing was deleted.
    EXPECT_EQ(ZOLK_ASSERT_OK(route(sections_route, kSections, body)).at("deleted"), false);
}

}  // namespace
}  // namespace zolk::service
