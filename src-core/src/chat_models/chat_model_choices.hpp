// The person's model choices in model-settings.json: each role's default per engine and a chat's own choice per
// engine, which applies from the chat's next message on, never to a turn already running. The routine dispatch also
// records choices for a routine's chat by itself; those carry `auto` true, so the person's own choice can be told
// apart. Every operation takes `root`, the folder that holds `.zolk-runtime`. The readers use the names they receive
// unchecked; the setters and `record_automatic_chat_choice` check them, and the request, before reading the file,
// so a refusal changes nothing.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "model_defaults/model_choice.hpp"

namespace zolk::chat_models {

// Longest chat id a setter takes, in bytes.
inline constexpr std::size_t kChatIdMaxBytes = 200;

// The choice a request body carries: none when `model` is absent or null (the setting is cleared; `effort` is then
// not looked at); else `model` must be a valid model id and `effort`, unless absent or null, 1 to 16 lower-case
// ASCII letters.
// Errors: invalid_input "Modelo no válido.", invalid_input "Nivel de razonamiento no válido.".
[[nodiscard]] Result<std::optional<model_defaults::Choice>> parse_choice_request(Json const& body);

// Null, or {model, effort (null without one)}.
[[nodiscard]] Json model_choice_json(std::optional<model_defaults::Choice> const& choice);

// `defaults` / engine / role, when it reads as a choice.
[[nodiscard]] std::optional<model_defaults::Choice> read_role_default(std::filesystem::path const& root,
                                                                      std::string_view engine,
                                                                      model_defaults::Role role);

// Sets (or, without a choice in the body, clears) a role's default on an engine and answers {choice, engine, role}.
// A cleared role leaves its engine's object in place, even empty.
// Errors: invalid_input "Motor desconocido." (not "codex", "claude" or "antigravity"), invalid_input "Rol
// desconocido." (not "principal" or "agent"), those of parse_choice_request, io_error.
[[nodiscard]] Result<Json> set_role_default(std::filesystem::path const& root, std::string_view engine,
                                            std::string_view role, Json const& body);

// `chats` / chat id / engine, when it reads as a choice.
[[nodiscard]] std::optional<model_defaults::Choice> read_chat_model_choice(std::filesystem::path const& root,
                                                                           std::string_view chat_id,
                                                                           std::string_view engine);

// Sets (or clears) a chat's own choice on an engine, replacing an automatic one, and answers
// {applies_on_next_message: true, chat_id, choice, engine}. A chat left with no entry loses its key.
// Errors: invalid_input "Chat no válido." (an id of 0 or more than 200 bytes), invalid_input "Motor
// desconocido.", those of parse_choice_request, io_error.
[[nodiscard]] Result<Json> set_chat_model_choice(std::filesystem::path const& root, std::string_view engine,
                                                 std::string_view chat_id, Json const& body);

// True when the chat's entry for the engine has `auto` equal to true.
[[nodiscard]] bool is_automatic_chat_choice(std::filesystem::path const& root, std::string_view engine,
                                            std::string_view chat_id);

// Records a choice the program made for a chat ({model, effort, auto: true}), replacing the person's choice for that
// engine. The choice is not checked further: it comes from the built-in table. False, without writing, when that
// very entry is already stored. Errors: invalid_input "Chat no válido." (a bad chat id or engine name), io_error.
[[nodiscard]] Result<bool> record_automatic_chat_choice(std::filesystem::path const& root, std::string_view engine,
                                                        std::string_view chat_id, model_defaults::Choice const& choice);

}  // namespace zolk::chat_models
