// The text of the application store's schema. Kept in one place so the whole layout reads at once.
#pragma once

#include <array>
#include <string_view>

namespace zolk::app_store::schema_sql {

// Run whole at every open: every table and the three indexes that sit beside their tables.
inline constexpr std::string_view kMainScript = R"sql(
CREATE TABLE IF NOT EXISTS projects(id TEXT PRIMARY KEY,name TEXT,intent TEXT,objective_revision INTEGER,state TEXT,origin TEXT,engine TEXT,paused_by_human INTEGER DEFAULT 0,current_candidate_id TEXT,last_event_seq INTEGER DEFAULT 0,step INTEGER DEFAULT 0,resume_state TEXT,created_at REAL,updated_at REAL,folder_path TEXT);
CREATE TABLE IF NOT EXISTS objectives(project_id TEXT,revision INTEGER,text TEXT,criteria TEXT,constraints TEXT,source_message_id TEXT,created_at REAL,PRIMARY KEY(project_id,revision));
CREATE TABLE IF NOT EXISTS desktop_profile(key TEXT PRIMARY KEY,value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS desktop_chats(id TEXT PRIMARY KEY,name TEXT NOT NULL,project_id TEXT,thread_id TEXT UNIQUE,state TEXT NOT NULL DEFAULT 'ready',pinned INTEGER NOT NULL DEFAULT 0,created_at REAL NOT NULL,updated_at REAL NOT NULL,cwd TEXT);
CREATE TABLE IF NOT EXISTS desktop_messages(id TEXT PRIMARY KEY,chat_id TEXT NOT NULL,role TEXT NOT NULL,body TEXT NOT NULL,item_id TEXT,turn_id TEXT,origin TEXT NOT NULL,created_at REAL NOT NULL,UNIQUE(chat_id,item_id));
CREATE TABLE IF NOT EXISTS desktop_actions(id TEXT PRIMARY KEY,chat_id TEXT NOT NULL,kind TEXT NOT NULL,payload_hash TEXT NOT NULL,status TEXT NOT NULL,turn_id TEXT,outcome TEXT,created_at REAL NOT NULL,updated_at REAL NOT NULL);
CREATE TABLE IF NOT EXISTS desktop_activity(seq INTEGER PRIMARY KEY AUTOINCREMENT,chat_id TEXT NOT NULL,kind TEXT NOT NULL,text TEXT NOT NULL,turn_id TEXT,created_at REAL NOT NULL,source_event_id INTEGER,payload TEXT NOT NULL DEFAULT '{}',provenance TEXT NOT NULL DEFAULT '{}',visibility TEXT NOT NULL DEFAULT 'public');
CREATE TABLE IF NOT EXISTS desktop_applied_engine_events(id INTEGER PRIMARY KEY,chat_id TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS zolk_chat_links(source_chat TEXT,target_chat TEXT,PRIMARY KEY(source_chat,target_chat));
CREATE TABLE IF NOT EXISTS zolk_chat_deliveries(operation_id TEXT PRIMARY KEY,parent_chat TEXT,parent_operation TEXT,root_operation TEXT,depth INTEGER);
CREATE TABLE IF NOT EXISTS zolk_chat_memory_blocks(chat_id TEXT PRIMARY KEY,blocks TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS zolk_chat_memory_requests(chat_id TEXT NOT NULL,block TEXT NOT NULL,at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS zolk_chat_human_roots(operation_id TEXT PRIMARY KEY,root_operation TEXT);
CREATE TABLE IF NOT EXISTS zolk_person_turns(operation_id TEXT PRIMARY KEY,at_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS zolk_delegated_person_turns(operation_id TEXT PRIMARY KEY,source_operation TEXT NOT NULL,at_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS zolk_chat_root_turns(root_operation TEXT PRIMARY KEY,operation_id TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS zolk_chat_tool_calls(call_key TEXT PRIMARY KEY,root_operation TEXT,tool TEXT,fingerprint TEXT,outcome TEXT);
CREATE TABLE IF NOT EXISTS zolk_notice_interest(item_key TEXT PRIMARY KEY,chat_id TEXT NOT NULL,turn_id TEXT NOT NULL,item_id TEXT NOT NULL,sender TEXT,text TEXT,reason TEXT,at INTEGER NOT NULL,undone INTEGER NOT NULL DEFAULT 0);
-- La respuesta viva: one version per notice that changed the answer.
CREATE TABLE IF NOT EXISTS zolk_live_versions(chat_id TEXT NOT NULL,anchor TEXT NOT NULL,n INTEGER NOT NULL,body TEXT NOT NULL,cause TEXT NOT NULL,at_ms INTEGER NOT NULL,PRIMARY KEY(chat_id,anchor,n));
CREATE TABLE IF NOT EXISTS zolk_agent_messages(operation_id TEXT PRIMARY KEY,from_chat TEXT NOT NULL,to_chat TEXT NOT NULL,body TEXT NOT NULL,at_ms INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS zolk_agent_messages_at ON zolk_agent_messages(at_ms);
-- Lo ya avisado: what an integrated routine's chat sent to the principal chat.
CREATE TABLE IF NOT EXISTS zolk_integrated_sent(operation_id TEXT PRIMARY KEY,chat_id TEXT NOT NULL,body TEXT NOT NULL,at_ms INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS zolk_integrated_sent_chat ON zolk_integrated_sent(chat_id,at_ms);
CREATE TABLE IF NOT EXISTS zolk_live_waiting(operation_id TEXT PRIMARY KEY,chat_id TEXT NOT NULL,text TEXT NOT NULL,at_ms INTEGER NOT NULL,state TEXT NOT NULL DEFAULT 'waiting');
CREATE TABLE IF NOT EXISTS sessions(id TEXT PRIMARY KEY,name TEXT NOT NULL,created_at REAL NOT NULL,updated_at REAL NOT NULL);
CREATE TABLE IF NOT EXISTS session_sources(project_id TEXT PRIMARY KEY);
CREATE TABLE IF NOT EXISTS zolk_history_chats(chat_id TEXT PRIMARY KEY,thread_id TEXT NOT NULL,stale INTEGER NOT NULL DEFAULT 0,event_cursor INTEGER NOT NULL DEFAULT 0,filled_at REAL NOT NULL);
CREATE TABLE IF NOT EXISTS zolk_history_items(chat_id TEXT NOT NULL,turn_id TEXT NOT NULL,item_id TEXT NOT NULL,seq REAL NOT NULL,entry TEXT NOT NULL,PRIMARY KEY(chat_id,turn_id,item_id));
CREATE INDEX IF NOT EXISTS zolk_history_items_order ON zolk_history_items(chat_id,seq);
CREATE TABLE IF NOT EXISTS zolk_superseded_turns(chat_id TEXT NOT NULL,turn_id TEXT NOT NULL,operation_id TEXT NOT NULL,superseded_at REAL NOT NULL,PRIMARY KEY(chat_id,turn_id));
CREATE TABLE IF NOT EXISTS zolk_history_turns(chat_id TEXT NOT NULL,turn_id TEXT NOT NULL,seq REAL NOT NULL,entry TEXT NOT NULL,PRIMARY KEY(chat_id,turn_id));
CREATE TABLE IF NOT EXISTS zolk_engine_threads(chat_id TEXT NOT NULL,engine TEXT NOT NULL,thread_id TEXT NOT NULL,PRIMARY KEY(chat_id,engine));
CREATE TABLE IF NOT EXISTS zolk_clean_starts(chat_id TEXT PRIMARY KEY,requested_at REAL NOT NULL);
CREATE TABLE IF NOT EXISTS zolk_mods(id TEXT PRIMARY KEY,version TEXT NOT NULL,enabled INTEGER NOT NULL DEFAULT 1,granted TEXT NOT NULL DEFAULT '[]',history TEXT NOT NULL DEFAULT '[]',stamp INTEGER NOT NULL DEFAULT 0,added REAL NOT NULL);
CREATE TABLE IF NOT EXISTS zolk_mod_state(id TEXT PRIMARY KEY,state TEXT NOT NULL,rev INTEGER NOT NULL,updated REAL NOT NULL);
)sql";

struct AddedColumn {
    std::string_view table;
    std::string_view column;
};

// Columns that earlier versions lacked, each added as plain TEXT, in this order.
inline constexpr std::array<AddedColumn, 11> kAddedTextColumns{{
    {"projects", "folder_path"},
    {"desktop_chats", "cwd"},
    {"desktop_chats", "session_id"},
    {"desktop_chats", "integrated_routine"},
    {"desktop_chats", "opened_by"},
    {"desktop_chats", "regent"},
    {"desktop_chats", "name_by"},
    {"desktop_chats", "regent_daily_max"},
    {"desktop_chats", "created_by"},
    {"zolk_chat_deliveries", "files"},
    {"zolk_chat_tool_calls", "pair"},
}};

struct TypedColumn {
    std::string_view column;
    std::string_view declaration;
};

// The later columns of desktop_activity, with their own types.
inline constexpr std::array<TypedColumn, 4> kActivityColumns{{
    {"source_event_id", "INTEGER"},
    {"payload", "TEXT NOT NULL DEFAULT '{}'"},
    {"provenance", "TEXT NOT NULL DEFAULT '{}'"},
    {"visibility", "TEXT NOT NULL DEFAULT 'public'"},
}};

inline constexpr std::string_view kIntegratedRoutineIndex =
    "CREATE UNIQUE INDEX IF NOT EXISTS desktop_chats_integrated ON desktop_chats(integrated_routine) WHERE "
    "integrated_routine IS NOT NULL;";

// Created after the added columns exist, one batch each, in this order.
inline constexpr std::array<std::string_view, 6> kLaterIndexBatches{
    "CREATE UNIQUE INDEX IF NOT EXISTS desktop_activity_event ON desktop_activity(source_event_id) WHERE "
    "source_event_id IS NOT NULL;",
    "CREATE INDEX IF NOT EXISTS desktop_messages_chat_time ON desktop_messages(chat_id,created_at);"
    "CREATE INDEX IF NOT EXISTS zolk_history_items_ids ON zolk_history_items(chat_id,seq,turn_id,item_id);",
    "CREATE INDEX IF NOT EXISTS desktop_activity_time ON desktop_activity(created_at,kind,turn_id,chat_id);"
    "CREATE INDEX IF NOT EXISTS desktop_activity_turn_time ON desktop_activity(turn_id,kind,chat_id,created_at);"
    "CREATE INDEX IF NOT EXISTS desktop_messages_person_turn ON desktop_messages(turn_id,role,origin,created_at,chat_id);"
    "CREATE INDEX IF NOT EXISTS desktop_messages_person_time ON desktop_messages(created_at,role,origin,turn_id,chat_id);",
    "CREATE INDEX IF NOT EXISTS desktop_activity_turn_start ON desktop_activity(turn_id,chat_id,created_at) WHERE "
    "kind='turn/started';"
    "CREATE INDEX IF NOT EXISTS desktop_activity_turn_start_time ON desktop_activity(created_at,turn_id,chat_id) WHERE "
    "kind='turn/started';",
    "CREATE INDEX IF NOT EXISTS desktop_activity_chat ON desktop_activity(chat_id,seq);"
    "CREATE INDEX IF NOT EXISTS desktop_activity_turn ON desktop_activity(turn_id,kind);"
    "CREATE INDEX IF NOT EXISTS desktop_actions_chat ON desktop_actions(chat_id,created_at);"
    "CREATE INDEX IF NOT EXISTS desktop_actions_turn ON desktop_actions(turn_id,chat_id);",
    "CREATE INDEX IF NOT EXISTS desktop_actions_chat_updated ON desktop_actions(chat_id,updated_at);"
    "CREATE INDEX IF NOT EXISTS desktop_actions_chat_status ON desktop_actions(chat_id,status,created_at);"
    "CREATE INDEX IF NOT EXISTS zolk_history_turns_order ON zolk_history_turns(chat_id,seq,turn_id);"
    "CREATE INDEX IF NOT EXISTS zolk_mod_state_rev ON zolk_mod_state(id,rev,updated);",
};

// Operations cut by the end of the previous run ("approval_required" and "uncertain" keep their status).
inline constexpr std::string_view kMarkCutOperationsUncertain =
    "UPDATE desktop_actions SET status='uncertain',updated_at=?1 WHERE status IN ('prepared','sent','running','stopping')";
// Operations whose outcome already records a terminal conflict are settled.
inline constexpr std::string_view kSelectUnsettled =
    "SELECT id FROM desktop_actions WHERE status='uncertain' AND COALESCE(outcome,'') NOT LIKE '%terminal_conflict%'";
inline constexpr std::string_view kMarkChatsUncertain =
    "UPDATE desktop_chats SET state='uncertain' WHERE state<>'paused' AND id IN (SELECT chat_id FROM desktop_actions "
    "WHERE status='uncertain')";
inline constexpr std::string_view kPromotionPending =
    "SELECT EXISTS(SELECT 1 FROM projects WHERE engine='codex' AND id NOT IN (SELECT project_id FROM session_sources))";

#define ZOLK_UNPROMOTED_PROJECTS \
    "SELECT id FROM projects WHERE engine='codex' AND id NOT IN (SELECT project_id FROM session_sources)"
inline constexpr std::string_view kPromoteSessions =
    "INSERT OR IGNORE INTO sessions(id,name,created_at,updated_at) SELECT id,COALESCE(NULLIF(trim(name),''),'Sesión'),"
    "COALESCE(created_at,?1),COALESCE(updated_at,?1) FROM projects WHERE id IN (" ZOLK_UNPROMOTED_PROJECTS ")";
inline constexpr std::string_view kPromoteChats =
    "UPDATE desktop_chats SET session_id=project_id WHERE session_id IS NULL AND project_id IN (" ZOLK_UNPROMOTED_PROJECTS
    ")";
inline constexpr std::string_view kPromoteSources = "INSERT OR IGNORE INTO session_sources(project_id) " ZOLK_UNPROMOTED_PROJECTS;
#undef ZOLK_UNPROMOTED_PROJECTS

}  // namespace zolk::app_store::schema_sql
