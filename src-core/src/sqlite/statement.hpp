// One prepared statement: binding positional parameters, stepping, reading columns. Every failure is the
// store's storage_error; the SQLite result code stays inside this layer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "foundation/result.hpp"
#include "sqlite/forward.hpp"

namespace zolk::sqlite {

// A value bound to a parameter. Texts are copied by SQLite at bind time.
using Value = std::variant<std::nullptr_t, std::int64_t, double, std::string_view>;

enum class ColumnType { Integer, Real, Text, Blob, Null };

class Statement {
public:
    explicit Statement(sqlite3_stmt* handle) : m_handle(handle) {}
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(Statement const&) = delete;
    Statement& operator=(Statement const&) = delete;
    ~Statement();

    [[nodiscard]] int parameter_count() const;
    [[nodiscard]] Result<void> bind(int index, Value const& value);
    [[nodiscard]] Result<void> bind(int index, std::string const& text) { return bind(index, Value(std::string_view(text))); }
    [[nodiscard]] Result<void> bind(int index, char const* text) { return bind(index, Value(std::string_view(text))); }
    [[nodiscard]] Result<void> bind(int index, std::int64_t value) { return bind(index, Value(value)); }
    [[nodiscard]] Result<void> bind(int index, int value) { return bind(index, Value(std::int64_t{value})); }
    [[nodiscard]] Result<void> bind(int index, double value) { return bind(index, Value(value)); }
    [[nodiscard]] Result<void> bind(int index, std::string_view text) { return bind(index, Value(text)); }
    [[nodiscard]] Result<void> bind(int index, std::nullptr_t) { return bind(index, Value(nullptr)); }
    template <class T>
    [[nodiscard]] Result<void> bind(int index, std::optional<T> const& value)
    {
        if (!value)
            return bind(index, nullptr);
        return bind(index, *value);
    }
    // Binds the arguments to parameters 1..n in order.
    template <class... Args>
    [[nodiscard]] Result<void> bind_all(Args const&... args)
    {
        int index = 0;
        Result<void> result;
        ((result = result ? bind(++index, args) : result), ...);
        return result;
    }
    [[nodiscard]] Result<void> bind_values(std::span<Value const> values);

    // True when a row is ready to read, false when the statement is done.
    [[nodiscard]] Result<bool> step();
    // Steps to the end (writes and statements whose rows are not needed).
    [[nodiscard]] Result<void> run();
    // Ready to run again: reset and bindings cleared.
    void reset();

    [[nodiscard]] int column_count() const;
    [[nodiscard]] std::string_view column_name(int index) const;
    [[nodiscard]] ColumnType column_type(int index) const;
    [[nodiscard]] bool column_is_null(int index) const { return column_type(index) == ColumnType::Null; }
    [[nodiscard]] std::int64_t column_int64(int index) const;
    [[nodiscard]] double column_double(int index) const;
    // The column as text (raw bytes as SQLite stores them).
    [[nodiscard]] std::string column_text(int index) const;
    // The column's text bytes, valid until the next step, reset or column read of this statement.
    [[nodiscard]] std::string_view column_text_view(int index) const;
    [[nodiscard]] std::optional<std::string> column_optional_text(int index) const;

    [[nodiscard]] sqlite3_stmt* raw() const { return m_handle; }

private:
    sqlite3_stmt* m_handle;
};

}  // namespace zolk::sqlite
