// A harness over a temporary data root, with a small async runtime and the fake engine standing in for Codex: the
// shared test world (support/engine_world.hpp) as a GoogleTest fixture.
#pragma once

#include <gtest/gtest.h>

#include "support/engine_world.hpp"

namespace zolk::harness::testing {

using zolk::testing::EngineReadiness;
using zolk::testing::fast_settings;
using zolk::testing::file_sha256;

class HarnessFixture : public ::testing::Test, public zolk::testing::EngineWorld {};

}  // namespace zolk::harness::testing
