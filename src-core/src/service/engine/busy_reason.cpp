#include "service/engine/busy_reason.hpp"

#include <algorithm>
#include <array>

#include "app_store/chat_lists.hpp"
#include "browser/browser_state.hpp"
#include "foundation/json.hpp"
#include "foundation/utf8.hpp"
#include "harness/harness.hpp"
#include "harness/turns/turn_state.hpp"
#include "import/import_runtime.hpp"
#include "service/send/inflight_keys.hpp"
#include "service/service.hpp"
#include "service/service_errors.hpp"
#include "skills/skills_library.hpp"

namespace zolk::service {

namespace {

constexpr std::array<std::string_view, 4> kWorkingStates = {"approval_required", "stopping", "working", "running"};

bool is_working(Json const& chat)
{
    auto const state = json_string_member(chat, "state");
    return state && std::ranges::find(kWorkingStates, *state) != kWorkingStates.end();
}

}  // namespace

std::optional<std::string> busy_reason(Service& service)
{
    if (!inflight_keys_empty(*service.inflight_keys()))
        return "active_turn";
    if (auto const reason = harness::engine_busy_reason(*service.harness()))
        return std::string(harness::engine_busy_reason_text(*reason));
    if (import::import_job_running(service.import_runtime()) || skills::skills_root_in_use(service.root()))
        return "import_busy";
    if (!browser::browser_idle(service.browser()))
        return "browser_busy";
    return std::nullopt;
}

std::vector<std::string> busy_chat_names(Service& service)
{
    std::vector<std::string> names;
    auto const listing = app_store::list_chats_projects_sessions(service.store());
    if (!listing)
        return names;
    auto const chats = listing->find("chats");
    if (chats == listing->end() || !chats->is_array())
        return names;
    for (auto const& chat : *chats) {
        if (!is_working(chat))
            continue;
        if (auto const name = json_string_member(chat, "name"))
            names.push_back(utf8_prefix(*name, kBusyChatNameChars));
    }
    return names;
}

Result<bool> any_work_running(Service& service)
{
    ZOLK_TRY_ASSIGN(auto const listing, app_store::list_chats_projects_sessions(service.store()));
    auto const chats = listing.find("chats");
    if (chats != listing.end() && chats->is_array() && std::ranges::any_of(*chats, is_working))
        return true;
    return harness::engine_busy_reason(*service.harness()).has_value();
}

std::string engine_busy_message(std::vector<std::string> const& names)
{
    switch (names.size()) {
    case 0:
        return "Mientras algún chat trabaja no se puede cambiar de motor. Espera a que terminen y vuelve a intentarlo.";
    case 1:
        return "«" + names[0] + "» está trabajando. Espera a que termine o detenlo, y vuelve a cambiar de motor.";
    case 2:
        return "«" + names[0] +
               "» y otro chat están trabajando. Espera a que terminen o detenlos, y vuelve a cambiar de motor.";
    default:
        return "«" + names[0] + "» y " + std::to_string(names.size() - 1) +
               " chats más están trabajando. Espera a que terminen o detenlos, y vuelve a cambiar de motor.";
    }
}

CoreError engine_busy_error(Service& service)
{
    return engine_busy(engine_busy_message(busy_chat_names(service)));
}

}  // namespace zolk::service
