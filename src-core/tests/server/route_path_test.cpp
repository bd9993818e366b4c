#include <string>

#include <gtest/gtest.h>

#include "server/route_path.hpp"

namespace zolk::server {
namespace {

TEST(RoutePath, CutsTheQueryAndReplacesIdentifierLikeSegments)
{
    struct Case {
        std::string path;
        std::string route;
    };
    std::string const forty(40, 'a');
    for (auto const& c : std::initializer_list<Case>{
             {"/api/v2/chats/123e4567-e89b-12d3-a456-426614174000/messages?limit=5", "/api/v2/chats/:id/messages"},
             {"/api/v2/chats/123E4567E89B12D3A456426614174000", "/api/v2/chats/:id"},
             {"/api/v2/chats/{123e4567-e89b-12d3-a456-426614174000}", "/api/v2/chats/:id"},
             {"/api/v2/notes/note_1.v2-final#top", "/api/v2/notes/note_1.v2-final"},
             {"/api/v2/items/42", "/api/v2/items/42"},
             {"/api/v2/x/" + forty, "/api/v2/x/" + forty},
             {"/api/v2/x/" + forty + "b", "/api/v2/x/:id"},
             {"/api/v2/files/a%20b", "/api/v2/files/:id"},
             {"/api/v2/files/año", "/api/v2/files/:id"},
             {"/api/v2/a:b/c", "/api/v2/:id/c"},
             {"/api//v2/", "/api//v2/"},
             {"/api/v2/x#frag?q=1", "/api/v2/x"},
             {"?q=1", ""},
             {"", ""},
         }) {
        EXPECT_EQ(path_before_query(c.path), c.route) << c.path;
    }
}

}  // namespace
}  // namespace zolk::server
