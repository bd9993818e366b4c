// The areas of the local API, each with every row it owns (route_rows.hpp): its reads, the zone it owns whole, its
// entry actions, its rows of the action dispatcher and of the path router, and its actions on one chat. Each area
// lives in the source file of its name; the tables (route_tables.hpp) gather them in the order listed here.
#pragma once

#include "service/routes/route_rows.hpp"

namespace zolk::service {

[[nodiscard]] AreaRoutes start_area();        // the first state, the welcome, the start report (start.cpp)
[[nodiscard]] AreaRoutes chat_area();         // one chat: its page and reads, the send, its actions (chats.cpp)
[[nodiscard]] AreaRoutes section_area();      // the person's sections (sections.cpp)
[[nodiscard]] AreaRoutes engine_area();       // the engines, their accounts and sign-in, usage (engine.cpp)
[[nodiscard]] AreaRoutes model_area();        // the default models (models.cpp)
[[nodiscard]] AreaRoutes window_area();       // the main window (window.cpp)
[[nodiscard]] AreaRoutes diagnostic_area();   // friction, the interface's log, diagnostics (diagnostics.cpp)
[[nodiscard]] AreaRoutes import_area();       // the import of other assistants' archives (imports.cpp)
[[nodiscard]] AreaRoutes update_area();       // updates and shutdown (updates.cpp)
[[nodiscard]] AreaRoutes setting_area();      // the person's settings (settings.cpp)
[[nodiscard]] AreaRoutes memory_area();       // the memory documents (memory.cpp)
[[nodiscard]] AreaRoutes automation_area();   // routines, waits, webhooks, decisions (automation.cpp)
[[nodiscard]] AreaRoutes evolve_area();       // self-improvement (evolve.cpp)
[[nodiscard]] AreaRoutes skill_area();        // skills (skills.cpp)
[[nodiscard]] AreaRoutes mod_area();          // mods (mods.cpp)
[[nodiscard]] AreaRoutes collection_area();   // collections, canvases, design systems (collections.cpp)
[[nodiscard]] AreaRoutes integration_area();  // outside accounts and MCP servers (integrations.cpp)
[[nodiscard]] AreaRoutes browser_area();      // the built-in browser and saved logins (browser.cpp)
[[nodiscard]] AreaRoutes file_area();         // folders, documents, attachments (files.cpp)

}  // namespace zolk::service
