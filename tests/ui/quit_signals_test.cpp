// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/QuitSignals.h"

#include <gtest/gtest.h>
#include <QSignalSpy>

#include <csignal>

namespace nuv {
namespace {

void someonesHandler(int) {}

using Handler = void (*)(int);

Handler currentHandler(int signal)
{
    struct sigaction action = {};
    sigaction(signal, nullptr, &action);
    return action.sa_handler;
}

void setHandler(int signal, Handler handler)
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(signal, &action, nullptr), 0);
}

class QuitSignalsTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (const int signal : {SIGTERM, SIGINT, SIGHUP})
            setHandler(signal, SIG_DFL);
    }
};

// A signal the launcher ignored (nohup) stays ignored; the others are taken over, and what each
// did before comes back at the end.
TEST_F(QuitSignalsTest, LeavesIgnoredSignalsAloneAndRestoresTheEarlierActions)
{
    setHandler(SIGHUP, SIG_IGN);
    setHandler(SIGINT, &someonesHandler);
    setHandler(SIGTERM, SIG_DFL);
    {
        QuitSignals quitSignals;
        QSignalSpy arrived(&quitSignals, &QuitSignals::arrived);

        EXPECT_EQ(currentHandler(SIGHUP), SIG_IGN);
        EXPECT_NE(currentHandler(SIGINT), &someonesHandler);
        EXPECT_NE(currentHandler(SIGTERM), SIG_DFL);
        std::raise(SIGHUP);
        QCoreApplication::processEvents();
        EXPECT_EQ(arrived.count(), 0) << "an ignored signal came through";
        EXPECT_FALSE(quitSignals.hasArrived());
    }
    EXPECT_EQ(currentHandler(SIGHUP), SIG_IGN);
    EXPECT_EQ(currentHandler(SIGINT), &someonesHandler);
    EXPECT_EQ(currentHandler(SIGTERM), SIG_DFL);
}

// Each quit signal reaches the event loop as one Qt signal, through the handler's pipe.
TEST_F(QuitSignalsTest, ASignalArrivesOnTheEventLoop)
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        QuitSignals quitSignals;
        QSignalSpy arrived(&quitSignals, &QuitSignals::arrived);
        EXPECT_FALSE(quitSignals.hasArrived());

        std::raise(signal);

        EXPECT_EQ(arrived.count(), 0) << "the handler itself emitted";
        ASSERT_TRUE(arrived.wait(10'000));
        EXPECT_TRUE(quitSignals.hasArrived());
        EXPECT_EQ(arrived.count(), 1);
    }
}

// A second signal while the program is already quitting ends it at once, by the default action,
// whether the event loop has seen the first or not.
TEST_F(QuitSignalsTest, ASecondSignalEndsTheProgramAtOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        EXPECT_EXIT(
            {
                QuitSignals quitSignals;
                std::raise(signal);
                QSignalSpy arrived(&quitSignals, &QuitSignals::arrived);
                if (!arrived.wait(10'000))
                    std::_Exit(2);
                std::raise(SIGTERM);
                std::_Exit(3);  // the program outlived the second signal
            },
            ::testing::KilledBySignal(SIGTERM), "");
    }
    EXPECT_EXIT(
        {
            QuitSignals quitSignals;
            std::raise(SIGINT);
            std::raise(SIGINT);
            std::_Exit(3);
        },
        ::testing::KilledBySignal(SIGINT), "");
}

}  // namespace
}  // namespace nuv
