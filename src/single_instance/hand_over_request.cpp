#include "single_instance/hand_over_request.hpp"

#include "single_instance/instance_handover.hpp"

namespace zolk::desktop {

bool carry_out_hand_over(HandOverActions const& actions, std::string_view message)
{
    if (actions.app_exiting && actions.app_exiting())
        return false;
    if (message == kShowRequest) {
        if (!actions.show_main_window)
            return false;
        actions.show_main_window();
        return true;
    }
    if (!actions.deliver_outside_link)
        return false;
    return actions.deliver_outside_link(std::string(message));
}

}  // namespace zolk::desktop
