// SPDX-License-Identifier: GPL-3.0-or-later

// A server that goes away while an episode plays: the player waits for it, asks again at a steady
// pace and when the user asks, plays on from the place once it is back, and gives up after a limit.

#include "platform/player/PlayerEngine.h"
#include "tools/FeedServer.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <cerrno>
#include <cstring>

#include <chrono>

namespace nuv {
namespace {

using namespace std::chrono_literals;
using tools::FeedServer;
using tools::Misbehaviour;
using State = PlayerEngine::State;

constexpr int kWaitMs = 15'000;

// Twenty seconds of tone sent at one and a half times the pace it plays, so that little is fetched ahead when the
// server goes away; mpv's null output plays in real time.
class PlayerOutage : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.start();
        port = server.port();
        server.misbehave("/audio/1.wav", Misbehaviour{.bytesPerSecond = 24'000});
        engine.open(QString::fromStdString(server.baseUrl() + "/audio/1.wav"));
        engine.play();
        ASSERT_TRUE(QTest::qWaitFor([&] { return engine.position() >= 1000; }, kWaitMs));
    }

    // Takes the server away and waits until the audio fetched before has been played.
    void goAway()
    {
        server.stop();
        ASSERT_TRUE(QTest::qWaitFor([&] { return engine.reconnecting(); }, kWaitMs));
        EXPECT_EQ(engine.state(), State::Playing);
    }

    void comeBack() { server.start(port); }

    bool playsFrom(int place) { return !engine.reconnecting() && engine.position() > place + 500; }

    FeedServer server{{{"twenty seconds", 1, 20, 8000}}};
    int port = 0;
    PlayerEngine engine{"null"};
    QSignalSpy lost{&engine, &PlayerEngine::connectionLost};
    QSignalSpy waits{&engine, &PlayerEngine::reconnectingChanged};
};

TEST_F(PlayerOutage, PlaysOnSoonAfterTheServerIsBack)
{
    engine.setOutagePatience(500ms, 60s);
    QSignalSpy states(&engine, &PlayerEngine::stateChanged);
    goAway();
    const int place = engine.position();
    // Longer than a growing backoff would wait before its fourth try (0, 1, 3, 7 s apart).
    QTest::qWait(12'000);
    EXPECT_EQ(engine.position(), place) << "the place is kept while waiting";
    EXPECT_TRUE(engine.reconnecting());

    // At full speed: what is timed here is when the player asks, not how fast the host sends.
    server.misbehave("/audio/1.wav", Misbehaviour{});
    comeBack();
    ASSERT_TRUE(QTest::qWaitFor([&] { return playsFrom(place); }, 5'000)) << "at " << engine.position();
    EXPECT_LT(engine.position(), place + 5'000) << "from the place, not from the start";
    EXPECT_EQ(states.size(), 0) << "Playing throughout";
    EXPECT_TRUE(lost.isEmpty());
    ASSERT_EQ(waits.size(), 2);
    EXPECT_TRUE(waits.at(0).at(0).toBool());
    EXPECT_FALSE(waits.at(1).at(0).toBool());
}

// With a steady pace too slow to matter here, only the user's asking can bring the episode back.
TEST_F(PlayerOutage, PlayAfterPauseAndASeekAskAtOnce)
{
    engine.setOutagePatience(10min, 20min);
    goAway();
    const int place = engine.position();
    engine.pause();
    EXPECT_EQ(engine.state(), State::Paused);
    EXPECT_FALSE(engine.reconnecting());
    comeBack();
    engine.play();
    EXPECT_EQ(engine.state(), State::Playing);
    EXPECT_FALSE(engine.reconnecting());
    ASSERT_TRUE(QTest::qWaitFor([&] { return playsFrom(place); }, kWaitMs));

    goAway();
    comeBack();
    engine.seek(500);
    ASSERT_TRUE(QTest::qWaitFor([&] { return playsFrom(500); }, kWaitMs));
    EXPECT_LT(engine.position(), 5'000) << "at the place asked for";
    EXPECT_TRUE(lost.isEmpty());
}

TEST_F(PlayerOutage, AServerAwayLongerThanTheLimitIsALostConnectionAtThePlace)
{
    engine.setOutagePatience(300ms, 2s);
    goAway();
    const int place = engine.position();

    ASSERT_TRUE(QTest::qWaitFor([&] { return !lost.isEmpty(); }, kWaitMs));
    EXPECT_EQ(engine.state(), State::Paused);
    EXPECT_FALSE(engine.reconnecting());
    EXPECT_EQ(engine.position(), place);
    EXPECT_NE(lost.first().first().toString().indexOf(QString::fromLocal8Bit(std::strerror(ECONNREFUSED))), -1)
        << lost.first().first().toString().toStdString();

    // Play asks once more, and plays on from the place when the server is back.
    comeBack();
    engine.play();
    EXPECT_EQ(engine.state(), State::Playing);
    ASSERT_TRUE(QTest::qWaitFor([&] { return playsFrom(place); }, kWaitMs));
    EXPECT_EQ(lost.size(), 1);
}

}  // namespace
}  // namespace nuv
