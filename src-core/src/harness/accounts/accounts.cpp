#include "harness/accounts/accounts.hpp"

namespace zolk::harness {

void Accounts::forget_connection(engine_state::ConnectionId const& generation)
{
    auto records = m_login.lock();
    if (records->ceremony && records->ceremony->generation == generation)
        records->ceremony.reset();
    if (records->start_marker.generation == generation)
        records->start_marker.unconfirmed = false;
    std::erase_if(records->early_completions,
                  [&](EarlyLoginCompletion const& completion) { return completion.generation == generation; });
}

}  // namespace zolk::harness
