#include "harness/turns/operations.hpp"

namespace zolk::harness {

void Operations::restore(engine_state::EngineState state, OperationKeys cut)
{
    auto tables = m_tables.lock();
    tables->state = std::move(state);
    tables->cut = std::move(cut);
}

std::vector<std::string> Operations::cut_keys()
{
    auto tables = m_tables.lock();
    return {tables->cut.begin(), tables->cut.end()};
}

void Operations::release_cut(std::span<std::string const> keys)
{
    auto tables = m_tables.lock();
    for (auto const& key : keys) {
        if (auto const found = tables->cut.find(key); found != tables->cut.end())
            tables->cut.erase(found);
    }
}

void Operations::clear_cut() { m_tables.lock()->cut.clear(); }

OperationKeys Operations::settled_cut_keys() { return m_tables.lock()->settled; }

}  // namespace zolk::harness
