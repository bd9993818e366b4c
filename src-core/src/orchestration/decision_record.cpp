#include "orchestration/decision_record.hpp"

#include <cmath>
#include <optional>
#include <string>

#include "sqlite/statement.hpp"

namespace zolk::orchestration {

namespace {

enum Column { Id, Kind, ChatId, Payload, State, Answer, CreatedAt, UpdatedAt };

Json parsed_or_null(std::optional<std::string> const& text)
{
    if (!text)
        return nullptr;
    auto parsed = parse_json(*text);
    return parsed ? std::move(*parsed) : Json(nullptr);
}

Json time_value(sqlite::Statement const& row, int column)
{
    double const value = row.column_double(column);
    return std::isfinite(value) ? Json(value) : Json(nullptr);
}

}  // namespace

Json decision_record(sqlite::Statement const& row)
{
    Json record = Json::object();
    record["id"] = row.column_text(Id);
    record["kind"] = row.column_text(Kind);
    record["chat_id"] = row.column_text(ChatId);
    record["state"] = row.column_text(State);
    record["payload"] = parsed_or_null(row.column_text(Payload));
    record["answer"] = parsed_or_null(row.column_optional_text(Answer));
    record["created_at"] = time_value(row, CreatedAt);
    record["updated_at"] = time_value(row, UpdatedAt);
    return record;
}

}  // namespace zolk::orchestration
