// What a send remembers about its operation for the turn that follows it: where a person's message came from, and
// whether it was spoken in voice mode. The send writes an entry once the operation is recorded; the turn's context
// takes it back out (reading removes it), so each entry serves one turn.
//
// Each table holds at most `kSendSideTableCapacity` entries. When a send finds its table full, the oldest entry
// goes, never the whole table: a burst of sends must not strip the origin or the voice mark of one still on its
// way to its turn. Entries live with the service instance; a lock of the table's own guards each call, held only
// for the call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/ranked_mutex.hpp"
#include "service/forward.hpp"

namespace zolk::service {

inline constexpr std::size_t kSendSideTableCapacity = 500;

// An insertion-ordered map of operation id to text that forgets its oldest entry when full. Thread-safe.
class RecentOperationTable {
public:
    explicit RecentOperationTable(std::size_t capacity = kSendSideTableCapacity) : m_capacity(capacity) {}
    RecentOperationTable(RecentOperationTable const&) = delete;
    RecentOperationTable& operator=(RecentOperationTable const&) = delete;

    // Puts the pair in; an id already present takes the new value and becomes the newest.
    void put(std::string_view operation_id, std::string value);
    // Removes the id's entry and answers its value, or none.
    [[nodiscard]] std::optional<std::string> take(std::string_view operation_id);
    [[nodiscard]] std::size_t size();

private:
    struct Entry {
        std::string value;
        std::list<std::string>::iterator position;
    };
    RankedMutex m_mutex{LockRank::send_side_table};
    std::size_t m_capacity;
    std::list<std::string> m_order;  // oldest first
    std::map<std::string, Entry, std::less<>> m_entries;
};

// The service's two tables.
struct SendSideTables {
    RecentOperationTable origins;  // operation id -> origin text ("desktop", "remoto:telefono", …)
    RecentOperationTable voice;    // operation ids of voice-mode sends (the value is unused)
};

// Remembers the origin of a person's message for its turn. Cannot fail.
void remember_operation_origin(Service& service, std::string_view operation_id, std::string_view origin);

// Takes out the origin remembered for the operation, or none. Cannot fail.
[[nodiscard]] std::optional<std::string> take_message_origin(Service& service, std::string_view operation_id);

// Marks the operation as spoken in voice mode, for its turn. Cannot fail.
void remember_voice_operation(Service& service, std::string_view operation_id);

// Takes out the voice mark of the operation: true when it was there. Cannot fail.
[[nodiscard]] bool take_voice_operation(Service& service, std::string_view operation_id);

}  // namespace zolk::service
