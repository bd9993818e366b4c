#include "regents/regent_routine_pause.hpp"

namespace zolk::regents {

// FIXME: Regente routines come with the routines store; until it keeps any, there is none to pause.
Result<std::uint64_t> handle_regent_action(app_store::AppStore& /*store*/, routines::RoutinesRuntime* /*routines*/,
                                           std::string_view /*chat_id*/)
{
    return std::uint64_t{0};
}

}  // namespace zolk::regents
