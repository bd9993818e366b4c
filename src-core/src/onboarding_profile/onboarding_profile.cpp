#include "onboarding_profile/onboarding_profile.hpp"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "foundation/text_clean.hpp"
#include "foundation/utf8.hpp"
#include "onboarding_profile/onboarding_profile_errors.hpp"

namespace zolk::onboarding_profile {

namespace {

// The current stage list; the order is what the step order rule compares.
enum class Stage : std::uint8_t { You, Connect, Assistant, Connectors, Complete };

constexpr std::array<std::string_view, 5> kStageNames{"you", "connect", "assistant", "connectors", "complete"};

// How a stage stored under an older stage list reads today. A stage missing here for versions 2 to 5 cannot be
// placed and needs recovery; any other version reads as the first stage.
struct StageAlias {
    std::int64_t version;
    std::string_view stored;
    Stage stage;
};

constexpr std::array<StageAlias, 17> kStageAliases{{
    {2, "connect", Stage::You},
    {2, "context", Stage::You},
    {2, "user_name", Stage::You},
    {2, "assistant_name", Stage::You},
    {2, "appearance", Stage::Assistant},
    {3, "about", Stage::You},
    {3, "connect", Stage::You},
    {3, "assistant_name", Stage::Connect},
    {3, "appearance", Stage::Assistant},
    {4, "about", Stage::You},
    {4, "connect", Stage::Connect},
    {4, "assistant_name", Stage::Connect},
    {4, "appearance", Stage::Assistant},
    {5, "you", Stage::You},
    {5, "connect", Stage::Connect},
    {5, "assistant", Stage::Assistant},
    {5, "connectors", Stage::Connectors},
}};

constexpr std::array<std::string_view, 5> kRequestKeys{"name", "stage", "context", "user_name", "orb_color"};

constexpr std::string_view kProfileNeedsRecovery = "El perfil guardado requiere recuperación.";
constexpr std::string_view kStageNeedsRecovery = "El paso guardado requiere recuperación.";
constexpr std::string_view kStoredColorNeedsRecovery = "El color guardado requiere recuperación.";
constexpr std::string_view kInvalidColor = "Escribe un color HEX válido.";
constexpr std::string_view kInvalidName = "Escribe un nombre de 1 a 40 caracteres.";
constexpr std::string_view kRequestNotObject = "La solicitud debe ser un objeto.";
constexpr std::string_view kUnknownRequestKey = "Hay campos fuera del contrato de onboarding.";
constexpr std::string_view kInvalidStage = "El paso de onboarding no es válido.";
constexpr std::string_view kAlreadyCompleted = "El onboarding ya terminó. Tus datos se conservan.";
constexpr std::string_view kStageSkipped = "Conserva el orden del onboarding antes de avanzar.";
constexpr std::string_view kColorOutsideItsStep = "El color se elige en su paso.";
constexpr std::string_view kValueNotText = "El valor de personalización debe ser texto.";
constexpr std::string_view kContextTooLong = "El contexto admite hasta 6000 caracteres. Tu texto se conserva.";

std::string_view stage_name(Stage stage) { return kStageNames[static_cast<std::size_t>(stage)]; }

std::optional<Stage> stage_from_name(std::string_view name)
{
    for (std::size_t i = 0; i < kStageNames.size(); ++i) {
        if (kStageNames[i] == name)
            return static_cast<Stage>(i);
    }
    return std::nullopt;
}

int stage_index(Stage stage) { return static_cast<int>(stage); }

// The stored version when it is a non-negative integer. A number written with a fraction or an exponent
// (5.0, 5e0) is parsed as a float and therefore is none.
std::optional<Json> stored_version(Json const& stored)
{
    auto const it = stored.find("onboarding_version");
    if (it == stored.end())
        return std::nullopt;
    if (it->is_number_unsigned() || (it->is_number_integer() && it->get<std::int64_t>() >= 0))
        return *it;
    return std::nullopt;
}

// The versions whose stage lists are known, 2 to 5; every other version reads as the first stage.
std::optional<std::int64_t> known_version(std::optional<Json> const& version)
{
    if (!version)
        return std::nullopt;
    auto const number = version->get<std::uint64_t>();  // non-negative by `stored_version`
    if (number < 2 || number > static_cast<std::uint64_t>(kOnboardingVersion))
        return std::nullopt;
    return static_cast<std::int64_t>(number);
}

Result<Stage> stored_stage(Json const& stored, std::optional<Json> const& version)
{
    auto const number = known_version(version);
    if (!number)
        return Stage::You;
    auto const stage = json_string_member(stored, "stage");
    if (stage) {
        for (auto const& alias : kStageAliases) {
            if (alias.version == *number && alias.stored == *stage)
                return alias.stage;
        }
    }
    return std::unexpected(onboarding_conflict(kStageNeedsRecovery));
}

// The onboarding keys of a stored object as the rules read them.
struct View {
    Json version;
    Stage stage;
    bool completed;
    std::string orb_color;
};

Result<View> read_view(Json const& stored)
{
    if (!stored.is_object())
        return std::unexpected(onboarding_conflict(kProfileNeedsRecovery));
    auto const completed_it = stored.find("completed");
    bool const completed = completed_it != stored.end() && completed_it->is_boolean() && completed_it->get<bool>();
    auto version = stored_version(stored);

    // A completed onboarding stays complete whatever its stage and version say.
    Stage stage = Stage::Complete;
    if (!completed) {
        ZOLK_TRY_ASSIGN(stage, stored_stage(stored, version));
    }

    std::string orb_color(kDefaultOrbColor);
    if (auto const it = stored.find("orb_color"); it != stored.end()) {
        if (!it->is_string())
            return std::unexpected(invalid_input(kStoredColorNeedsRecovery));
        ZOLK_TRY_ASSIGN(orb_color, normalize_orb_color(it->get_ref<std::string const&>()));
    }
    return View{version ? std::move(*version) : Json(0), stage, completed, std::move(orb_color)};
}

bool is_ascii_hex_digit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string text_member_or_empty(Json const& object, std::string_view key)
{
    return json_string_member(object, key).value_or(std::string());
}

// Writes the trimmed form of a name the step requires back into the result; refuses a missing or bad one.
Result<void> require_name(Json& result, std::string_view key)
{
    ZOLK_TRY_ASSIGN(auto name, validate_onboarding_name(text_member_or_empty(result, key)));
    result[std::string(key)] = std::move(name);
    return {};
}

// The value a sent key is stored as, after its own check.
Result<std::string> validated_value(std::string_view key, std::string const& text)
{
    if (key == "name" || key == "user_name")
        return validate_onboarding_name(text);
    if (key == "orb_color")
        return normalize_orb_color(text);
    // The context is the person's own words: stored exactly as sent, only its length is bounded.
    if (utf8_length(text) > kOnboardingContextMaxChars)
        return std::unexpected(invalid_input(kContextTooLong));
    return text;
}

}  // namespace

Result<std::string> validate_onboarding_name(std::string_view name)
{
    auto const trimmed = trim_unicode_white_space(name);
    if (trimmed.empty() || utf8_length(trimmed) > kOnboardingNameMaxChars || has_control_char(trimmed))
        return std::unexpected(invalid_input(kInvalidName));
    return std::string(trimmed);
}

Result<std::string> normalize_orb_color(std::string_view color)
{
    auto const trimmed = trim_unicode_white_space(color);
    if ((trimmed.size() != 4 && trimmed.size() != 7) || trimmed.front() != '#' ||
        !std::ranges::all_of(trimmed.substr(1), is_ascii_hex_digit))
        return std::unexpected(invalid_input(kInvalidColor));
    auto const digits = trimmed.substr(1);
    std::string out = "#";
    for (char const digit : digits) {
        out.push_back(ascii_upper(digit));
        if (digits.size() == 3)
            out.push_back(ascii_upper(digit));
    }
    return out;
}

Result<Json> read_onboarding_view(Json const& stored)
{
    ZOLK_TRY_ASSIGN(auto view, read_view(stored));
    Json out = Json::object();
    out["version"] = std::move(view.version);
    out["stage"] = stage_name(view.stage);
    out["completed"] = view.completed;
    out["name"] = json_string_member(stored, "name").value_or(std::string(kDefaultAssistantName));
    out["user_name"] = text_member_or_empty(stored, "user_name");
    out["context"] = text_member_or_empty(stored, "context");
    out["orb_color"] = std::move(view.orb_color);
    return out;
}

Result<Json> apply_onboarding_step(Json const& stored, Json const& request, bool connected)
{
    if (!request.is_object())
        return std::unexpected(invalid_input(kRequestNotObject));
    for (auto const& [key, value] : request.items()) {
        if (std::ranges::find(kRequestKeys, key) == kRequestKeys.end())
            return std::unexpected(invalid_input(kUnknownRequestKey));
    }
    ZOLK_TRY_ASSIGN(auto const view, read_view(stored));

    Stage target = view.stage;
    if (auto const it = request.find("stage"); it != request.end()) {
        auto const named = it->is_string() ? stage_from_name(it->get_ref<std::string const&>()) : std::nullopt;
        if (!named)
            return std::unexpected(invalid_input(kInvalidStage));
        target = *named;
    }

    // Before completion a step stays, moves one stage forward or one back; after it, only values change.
    if (view.completed) {
        if (target != Stage::Complete)
            return std::unexpected(onboarding_conflict(kAlreadyCompleted));
    } else if (std::abs(stage_index(target) - stage_index(view.stage)) > 1) {
        return std::unexpected(onboarding_conflict(kStageSkipped));
    }
    if (stage_index(target) >= stage_index(Stage::Assistant) && !connected)
        return std::unexpected(auth_required());
    if (request.contains("orb_color") && !view.completed && stage_index(target) < stage_index(Stage::Connectors))
        return std::unexpected(onboarding_conflict(kColorOutsideItsStep));

    // Keys of other subsystems ride along unchanged: the result starts from the stored object, not the view.
    Json result = stored;
    // Members iterate in ascending key order, so with several bad values the first in that order is reported.
    for (auto const& [key, value] : request.items()) {
        if (key == "stage")
            continue;
        if (!value.is_string())
            return std::unexpected(invalid_input(kValueNotText));
        ZOLK_TRY_ASSIGN(auto validated, validated_value(key, value.get_ref<std::string const&>()));
        result[key] = std::move(validated);
    }

    if (!view.completed) {
        if (target != Stage::You)
            ZOLK_TRY(require_name(result, "user_name"));
        if (stage_index(target) >= stage_index(Stage::Connectors))
            ZOLK_TRY(require_name(result, "name"));
        result["onboarding_version"] = kOnboardingVersion;
    }
    result["stage"] = stage_name(target);
    result["completed"] = target == Stage::Complete;
    return result;
}

bool onboarding_past_appearance(Json const& stored)
{
    auto const view = read_view(stored);
    return view && stage_index(view->stage) >= stage_index(Stage::Assistant);
}

}  // namespace zolk::onboarding_profile
