// Assertions on Result values: unwrap for setup, and compare a refusal with its exact code, status and message.
#pragma once

#include <exception>

#include <gtest/gtest.h>

#include "foundation/result.hpp"

// Asserts success and yields the value: auto chat = ZOLK_ASSERT_OK(create_chat(...));
// A failure leaves the test by an exception: jumping out of the statement expression with `return` would skip the
// destruction of the result it holds.
#define ZOLK_ASSERT_OK(expr)                                                                       \
    ({                                                                                             \
        auto&& _zolk_assert_result = (expr);                                                       \
        if (!_zolk_assert_result)                                                                  \
            ::zolk::testing::fail_expected_success(__FILE__, __LINE__, _zolk_assert_result.error()); \
        ::zolk::detail::take_value(std::move(_zolk_assert_result));                                \
    })

#define ZOLK_EXPECT_OK(expr)                                                                       \
    do {                                                                                           \
        auto&& _zolk_expect_result = (expr);                                                       \
        EXPECT_TRUE(_zolk_expect_result.has_value())                                               \
            << "expected success, got " << _zolk_expect_result.error();                            \
    } while (false)

namespace zolk::testing {

// Thrown by ZOLK_ASSERT_OK after it recorded the failure; the test framework ends the test on it.
struct ExpectedSuccess : std::exception {
    char const* what() const noexcept override { return "the test stops at a failed ZOLK_ASSERT_OK"; }
};

[[noreturn]] inline void fail_expected_success(char const* file, int line, CoreError const& error)
{
    ADD_FAILURE_AT(file, line) << "expected success, got " << error;
    throw ExpectedSuccess{};
}

// Checks that `result` failed with exactly this code, status and message.
template <class T>
::testing::AssertionResult is_error(Result<T> const& result, std::string_view code, std::uint16_t status,
                                    std::string_view message)
{
    if (result)
        return ::testing::AssertionFailure() << "expected " << code << ", got success";
    auto const& e = result.error();
    if (e.code != code || e.status != status || e.message != message)
        return ::testing::AssertionFailure() << "expected CoreError { code: \"" << code << "\", message: \"" << message
                                             << "\", status: " << status << " }, got " << e;
    return ::testing::AssertionSuccess();
}

template <class T>
::testing::AssertionResult is_error_code(Result<T> const& result, std::string_view code)
{
    if (result)
        return ::testing::AssertionFailure() << "expected " << code << ", got success";
    if (result.error().code != code)
        return ::testing::AssertionFailure() << "expected code " << code << ", got " << result.error();
    return ::testing::AssertionSuccess();
}

}  // namespace zolk::testing
