#include "service/action_status.hpp"

namespace zolk::service {

std::string_view action_status_of(std::string_view turn_state)
{
    if (turn_state == "failed")
        return "failed";
    if (turn_state == "completed")
        return "completed";
    if (turn_state == "inProgress")
        return "running";
    if (turn_state == "interrupted")
        return "interrupted";
    if (turn_state == "interrupting")
        return "stopping";
    return "uncertain";
}

}  // namespace zolk::service
