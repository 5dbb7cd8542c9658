// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/TeardownDeadline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// A teardown that never ends, as when Qt's Wayland plugin deadlocks at exit: the process still
// ends, and as a success, since nothing of the program's own was left to do.
TEST(TeardownDeadlineDeathTest, AProcessStuckAfterItEndsAnyway)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            {
                const nuv::TeardownDeadline deadline(std::chrono::seconds(1));
            }
            std::this_thread::sleep_for(std::chrono::minutes(1));
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
