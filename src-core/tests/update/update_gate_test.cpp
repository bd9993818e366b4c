#include <memory>

#include <gtest/gtest.h>

#include "async/async_mutex.hpp"
#include "support/result_assertions.hpp"
#include "update/update_gate.hpp"

namespace zolk::update {
namespace {

using zolk::testing::is_error;

TEST(UpdateGate, AdmitsAndCountsAChangeOnlyWhileNoUpdateIsBeingApplied)
{
    auto const gate = new_update_gate(std::make_shared<async::AsyncMutex>());
    ZOLK_EXPECT_OK(guard_update_gate(*gate));
    EXPECT_EQ(update_gate_change_count(*gate), 1u);

    *gate->applying.lock() = true;
    EXPECT_TRUE(is_error(guard_update_gate(*gate), "update_applying", 409,
                         "Zolk está aplicando una actualización. Tu borrador se conserva."));
    EXPECT_EQ(update_gate_change_count(*gate), 1u) << "a refused change is not counted";
    EXPECT_EQ(update_gate_transitions(*gate), 0u) << "admitting changes is no update transition";
}

}  // namespace
}  // namespace zolk::update
