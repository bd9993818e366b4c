// Result<T>: a value or a CoreError, and the macros that propagate the error in one step.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <expected>
#include <type_traits>
#include <utility>

#include "foundation/core_error.hpp"

namespace zolk {

template <class T>
using Result = std::expected<T, CoreError>;

namespace detail {

template <class T>
T take_value(std::expected<T, CoreError>&& result)
{
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

}  // namespace detail

// For failures that cannot happen by construction: aborts with the code and message instead of a bare
// `.value()` that would throw across module boundaries.
template <class T>
T must(std::expected<T, CoreError>&& result, char const* why)
{
    if (!result) [[unlikely]] {
        std::fprintf(stderr, "must(%s) failed: %s: %s\n", why, result.error().code.c_str(),
                     result.error().message.c_str());
        std::abort();
    }
    return detail::take_value(std::move(result));
}

}  // namespace zolk

#define ZOLK_CONCAT_INNER(a, b) a##b
#define ZOLK_CONCAT(a, b) ZOLK_CONCAT_INNER(a, b)

// Evaluates `expr` once; on error returns it from the enclosing function, else yields the value (or void).
#define ZOLK_TRY(expr)                                                                   \
    ({                                                                                   \
        auto&& _zolk_try_result = (expr);                                                \
        if (!_zolk_try_result) [[unlikely]]                                              \
            return std::unexpected(std::move(_zolk_try_result).error());                 \
        ::zolk::detail::take_value(std::move(_zolk_try_result));                         \
    })

// Statement form: ZOLK_TRY_ASSIGN(auto name, expr); It expands to several statements, so under if/else/for it
// needs braces. The temporary's name is made once from __COUNTER__ (a
// __LINE__ taken inside a macro call that spans lines is not stable).
#define ZOLK_TRY_ASSIGN(declaration, expr) ZOLK_TRY_ASSIGN_NUMBERED(__COUNTER__, declaration, expr)
#define ZOLK_TRY_ASSIGN_NUMBERED(n, declaration, expr) \
    ZOLK_TRY_ASSIGN_IMPL(ZOLK_CONCAT(_zolk_try_assign_, n), declaration, expr)
#define ZOLK_TRY_ASSIGN_IMPL(temporary, declaration, expr)                                           \
    auto&& temporary = (expr);                                                                       \
    if (!temporary) [[unlikely]]                                                                     \
        return std::unexpected(std::move(temporary).error());                                        \
    declaration = std::move(*temporary)

// Coroutine forms: `return` is ill-formed inside a coroutine. Await into a local first, then test it.
#define ZOLK_CO_TRY(expr)                                                                \
    do {                                                                                 \
        auto&& _zolk_co_try_result = (expr);                                             \
        if (!_zolk_co_try_result) [[unlikely]]                                           \
            co_return std::unexpected(std::move(_zolk_co_try_result).error());           \
    } while (false)

#define ZOLK_CO_TRY_ASSIGN(declaration, expr) ZOLK_CO_TRY_ASSIGN_NUMBERED(__COUNTER__, declaration, expr)
#define ZOLK_CO_TRY_ASSIGN_NUMBERED(n, declaration, expr) \
    ZOLK_CO_TRY_ASSIGN_IMPL(ZOLK_CONCAT(_zolk_co_try_assign_, n), declaration, expr)
#define ZOLK_CO_TRY_ASSIGN_IMPL(temporary, declaration, expr)                                        \
    auto&& temporary = (expr);                                                                       \
    if (!temporary) [[unlikely]]                                                                     \
        co_return std::unexpected(std::move(temporary).error());                                     \
    declaration = std::move(*temporary)
