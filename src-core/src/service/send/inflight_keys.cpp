#include "service/send/inflight_keys.hpp"

#include <utility>

namespace zolk::service {

InflightGuard claim_inflight_key(std::shared_ptr<InflightKeys> const& set, std::string_view key)
{
    {
        auto claims = set->claims.lock();
        auto const found = claims->find(key);
        if (found == claims->end())
            claims->emplace(std::string(key), 1);
        else
            ++found->second;
    }
    return InflightGuard(std::string(key), set);
}

InflightGuard& InflightGuard::operator=(InflightGuard&& other) noexcept
{
    if (this != &other) {
        release();
        m_key = std::move(other.m_key);
        m_set = std::move(other.m_set);
    }
    return *this;
}

InflightGuard::~InflightGuard() { release(); }

void InflightGuard::release() noexcept
{
    auto set = std::exchange(m_set, nullptr);
    if (!set)
        return;
    auto claims = set->claims.lock();
    auto const found = claims->find(m_key);
    if (found != claims->end() && --found->second == 0)
        claims->erase(found);
}

bool inflight_keys_empty(InflightKeys& set) { return set.claims.lock()->empty(); }

bool inflight_key_claimed(InflightKeys& set, std::string_view key)
{
    auto claims = set.claims.lock();
    return claims->find(key) != claims->end();
}

}  // namespace zolk::service
