#include "app_store/rows.hpp"

#include <cmath>

#include "foundation/utf8.hpp"
#include "sqlite/database.hpp"

namespace zolk::app_store {

namespace {

bool is_boolean_column(std::string_view name) { return name == "pinned" || name == "paused_by_human"; }

}  // namespace

Json row_to_json(sqlite::Statement const& statement)
{
    Json row = Json::object();
    auto& members = row.get_ref<Json::object_t&>();
    int const count = statement.column_count();
    for (int i = 0; i < count; ++i) {
        auto& value = members[std::string(statement.column_name(i))];
        std::string_view const name = statement.column_name(i);
        switch (statement.column_type(i)) {
        case sqlite::ColumnType::Integer:
            if (is_boolean_column(name))
                value = statement.column_int64(i) != 0;
            else
                value = statement.column_int64(i);
            break;
        case sqlite::ColumnType::Real: {
            double const real = statement.column_double(i);
            value = std::isfinite(real) ? Json(real) : Json(nullptr);
            break;
        }
        case sqlite::ColumnType::Text:
            value = to_valid_utf8(statement.column_text_view(i));
            break;
        case sqlite::ColumnType::Blob:
        case sqlite::ColumnType::Null:
            value = nullptr;
            break;
        }
    }
    return row;
}

Result<Json> query_json(sqlite::Database& db, std::string_view sql, std::span<sqlite::Value const> params)
{
    ZOLK_TRY_ASSIGN(auto statement, db.cached(sql));
    if (statement->parameter_count() != static_cast<int>(params.size()))
        return std::unexpected(storage_error());
    ZOLK_TRY(statement->bind_values(params));
    Json rows = Json::array();
    for (;;) {
        ZOLK_TRY_ASSIGN(bool const has_row, statement->step());
        if (!has_row)
            break;
        rows.push_back(row_to_json(*statement));
    }
    return rows;
}

}  // namespace zolk::app_store
