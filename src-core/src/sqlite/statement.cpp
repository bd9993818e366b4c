#include "sqlite/statement.hpp"

#include <sqlite3.h>

#include "foundation/thread_role.hpp"

namespace zolk::sqlite {

Statement::Statement(Statement&& other) noexcept : m_handle(std::exchange(other.m_handle, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept
{
    if (this != &other) {
        sqlite3_finalize(m_handle);
        m_handle = std::exchange(other.m_handle, nullptr);
    }
    return *this;
}

Statement::~Statement() { sqlite3_finalize(m_handle); }

int Statement::parameter_count() const { return sqlite3_bind_parameter_count(m_handle); }

Result<void> Statement::bind(int index, Value const& value)
{
    int rc = SQLITE_OK;
    if (std::holds_alternative<std::nullptr_t>(value)) {
        rc = sqlite3_bind_null(m_handle, index);
    } else if (auto const* i = std::get_if<std::int64_t>(&value)) {
        rc = sqlite3_bind_int64(m_handle, index, *i);
    } else if (auto const* d = std::get_if<double>(&value)) {
        rc = sqlite3_bind_double(m_handle, index, *d);
    } else {
        auto const text = std::get<std::string_view>(value);
        rc = sqlite3_bind_text64(m_handle, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    if (rc != SQLITE_OK)
        return std::unexpected(storage_error());
    return {};
}

Result<void> Statement::bind_values(std::span<Value const> values)
{
    for (std::size_t i = 0; i < values.size(); ++i)
        ZOLK_TRY(bind(static_cast<int>(i + 1), values[i]));
    return {};
}

Result<bool> Statement::step()
{
    // A statement may wait on the disk or on another connection's lock: never on an io thread.
#if defined(ZOLK_CHECKED_BUILD)
    char const* sql = sqlite3_sql(m_handle);
    thread_role_check::check_may_block("sqlite step", sql ? std::string_view(sql) : std::string_view());
#endif
    int const rc = sqlite3_step(m_handle);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    return std::unexpected(storage_error());
}

Result<void> Statement::run()
{
    for (;;) {
        ZOLK_TRY_ASSIGN(bool const has_row, step());
        if (!has_row)
            return {};
    }
}

void Statement::reset()
{
    sqlite3_reset(m_handle);
    sqlite3_clear_bindings(m_handle);
}

int Statement::column_count() const { return sqlite3_column_count(m_handle); }

std::string_view Statement::column_name(int index) const
{
    char const* name = sqlite3_column_name(m_handle, index);
    return name ? std::string_view(name) : std::string_view();
}

ColumnType Statement::column_type(int index) const
{
    switch (sqlite3_column_type(m_handle, index)) {
    case SQLITE_INTEGER:
        return ColumnType::Integer;
    case SQLITE_FLOAT:
        return ColumnType::Real;
    case SQLITE_TEXT:
        return ColumnType::Text;
    case SQLITE_BLOB:
        return ColumnType::Blob;
    default:
        return ColumnType::Null;
    }
}

std::int64_t Statement::column_int64(int index) const { return sqlite3_column_int64(m_handle, index); }

double Statement::column_double(int index) const { return sqlite3_column_double(m_handle, index); }

std::string Statement::column_text(int index) const { return std::string(column_text_view(index)); }

std::string_view Statement::column_text_view(int index) const
{
    auto const* text = reinterpret_cast<char const*>(sqlite3_column_text(m_handle, index));
    int const size = sqlite3_column_bytes(m_handle, index);
    return text ? std::string_view(text, static_cast<std::size_t>(size)) : std::string_view();
}

std::optional<std::string> Statement::column_optional_text(int index) const
{
    if (column_is_null(index))
        return std::nullopt;
    return column_text(index);
}

}  // namespace zolk::sqlite
