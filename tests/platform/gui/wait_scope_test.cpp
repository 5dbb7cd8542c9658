// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/gui/WaitScope.h"

#include <gtest/gtest.h>
#include <QObject>
#include <QTest>

#include <memory>
#include <string>

namespace nuv {
namespace {

TEST(WaitScope, RunsAtOnceWhenNothingWaits)
{
    QObject context;
    std::string ran;
    runOutsideWaits(&context, [&] { ran += "a"; });
    EXPECT_EQ(ran, "a");
}

// Put-off actions wait for the outermost scope, then run from the event loop in the order given,
// so that the handler whose wait ended finishes first.
TEST(WaitScope, HoldsActionsUntilTheOutermostWaitEndsThenRunsThemInOrder)
{
    QObject context;
    std::string ran;
    {
        const WaitScope outer;
        runOutsideWaits(&context, [&] { ran += "a"; });
        {
            const WaitScope inner;
            runOutsideWaits(&context, [&] { ran += "b"; });
        }
        QTest::qWait(20);
        EXPECT_EQ(ran, "") << "ran while the outer wait still lived";
        runOutsideWaits(&context, [&] { ran += "c"; });
    }
    EXPECT_EQ(ran, "") << "ran inside the handler whose wait just ended";
    runOutsideWaits(&context, [&] { ran += "d"; });
    EXPECT_EQ(ran, "") << "overtook actions put off before it";
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran.size() == 4; }, 5'000));
    EXPECT_EQ(ran, "abcd");
}

// An action that opens a box of its own holds back the ones behind it until that box is answered.
TEST(WaitScope, AnActionThatWaitsHoldsBackTheRest)
{
    QObject context;
    std::string ran;
    std::unique_ptr<WaitScope> box;
    {
        const WaitScope waiting;
        runOutsideWaits(&context, [&] {
            ran += "a";
            box = std::make_unique<WaitScope>();
        });
        runOutsideWaits(&context, [&] { ran += "b"; });
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ran.empty(); }, 5'000));
    QTest::qWait(20);
    EXPECT_EQ(ran, "a");
    box.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran.size() == 2; }, 5'000));
    EXPECT_EQ(ran, "ab");
}

TEST(WaitScope, DropsAnActionWhoseContextIsGone)
{
    std::string ran;
    QObject kept;
    {
        auto gone = std::make_unique<QObject>();
        const WaitScope waiting;
        runOutsideWaits(gone.get(), [&] { ran += "gone"; });
        runOutsideWaits(&kept, [&] { ran += "kept"; });
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ran.empty(); }, 5'000));
    QTest::qWait(20);
    EXPECT_EQ(ran, "kept");
}

}  // namespace
}  // namespace nuv
