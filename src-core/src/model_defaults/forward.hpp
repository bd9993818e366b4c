// Declarations of the model-defaults types, for headers that only pass them along.
#pragma once

#include <cstdint>

namespace zolk::model_defaults {

enum class AccountPlan : std::uint8_t;
enum class Role : std::uint8_t;
struct Choice;
struct Record;

}  // namespace zolk::model_defaults
