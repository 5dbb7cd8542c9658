// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/TeardownDeadline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// A teardown that never ends, as when Qt's Wayland plugin deadlocks at exit: the process still
// ends, with the status the program ended with (a success unless, say, an option was wrong).
TEST(TeardownDeadlineDeathTest, AProcessStuckAfterItEndsAnywayWithItsStatus)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const int status : {0, 2}) {
        EXPECT_EXIT(
            {
                {
                    nuv::TeardownDeadline deadline(std::chrono::seconds(1));
                    if (status != 0)
                        deadline.setStatus(status);
                }
                std::this_thread::sleep_for(std::chrono::minutes(1));
            },
            testing::ExitedWithCode(status), "");
    }
}

}  // namespace
