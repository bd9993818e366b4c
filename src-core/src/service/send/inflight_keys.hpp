// The chats whose turn is being prepared right now. A request that prepares a chat's turn claims the chat's id
// and holds the guard until it is done; the program counts as busy while any id is claimed.
//
// Claims are counted per key: when two requests prepare the same chat at once, the first to finish does not empty
// the set while the other still works.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/guarded.hpp"

namespace zolk::service {

// The claimed keys with how many live guards hold each. Its lock is held only for one claim, one release or one
// emptiness test.
struct InflightKeys {
    Guarded<std::map<std::string, std::size_t, std::less<>>> claims;
};

// One claim of one key; the claim ends with the guard (normal end, failure or cancellation of its task). Keeps the
// set alive for as long as it lives. Move-only.
class InflightGuard {
public:
    InflightGuard(InflightGuard&& other) noexcept = default;
    InflightGuard& operator=(InflightGuard&& other) noexcept;
    InflightGuard(InflightGuard const&) = delete;
    InflightGuard& operator=(InflightGuard const&) = delete;
    ~InflightGuard();

    [[nodiscard]] std::string const& key() const { return m_key; }

private:
    friend InflightGuard claim_inflight_key(std::shared_ptr<InflightKeys> const& set, std::string_view key);
    InflightGuard(std::string key, std::shared_ptr<InflightKeys> set) : m_key(std::move(key)), m_set(std::move(set))
    {
    }
    void release() noexcept;

    std::string m_key;
    std::shared_ptr<InflightKeys> m_set;  // empty once moved from
};

// Claims `key` (a chat id). Never fails.
[[nodiscard]] InflightGuard claim_inflight_key(std::shared_ptr<InflightKeys> const& set, std::string_view key);

// Whether no key is claimed.
[[nodiscard]] bool inflight_keys_empty(InflightKeys& set);

// Whether `key` is claimed.
[[nodiscard]] bool inflight_key_claimed(InflightKeys& set, std::string_view key);

}  // namespace zolk::service
