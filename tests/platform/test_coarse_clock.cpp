// The coarse reading of the steady clock: on the steady clock's own scale, never ahead of
// it and never more than a tick or so behind, so that a time taken one way can be weighed
// against one taken the other.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/CoarseClock.h"

namespace quarnel {
namespace {

using namespace std::chrono_literals;

TEST(CoarseSteadyNow, LiesJustBehindTheSteadyClock)
{
    for (int i = 0; i < 50; ++i) {
        SCOPED_TRACE(i);
        const auto before = std::chrono::steady_clock::now();
        const auto coarse = CoarseSteadyNow();
        const auto after = std::chrono::steady_clock::now();
        EXPECT_LE(coarse, after);
        // A tick is 1 to 10 ms; a descheduled test may add some more, never seconds.
        EXPECT_GT(coarse, before - 100ms);
    }
}

TEST(CoarseSteadyNow, MovesOnWithTheSteadyClock)
{
    const auto first = CoarseSteadyNow();
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < 30ms) { }
    const auto second = CoarseSteadyNow();
    EXPECT_GE(second - first, 15ms);
    EXPECT_LT(second - first, 2s);
}

} // namespace
} // namespace quarnel
