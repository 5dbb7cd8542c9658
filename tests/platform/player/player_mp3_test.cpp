// SPDX-License-Identifier: GPL-3.0-or-later

// MP3 on a slow host: a seek asks for the place by range instead of reading up to it, and a length
// that is only an estimate is told again as it changes. An MP3 that opens yet holds no audio that
// plays says so, as does an M4A whose index lies out of reach, one whose server falls silent has lost
// its connection, while one that really ends sooner than its estimate ends as usual.

#include "core/Error.h"
#include "platform/player/PlayerEngine.h"
#include "tools/FeedServer.h"
#include "tools/Mp3Frames.h"
#include "tools/Mp4Audio.h"

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <iostream>

namespace nuv {
namespace {

using tools::FeedServer;
using tools::Misbehaviour;
using tools::Mp3Piece;

// The first byte of the last ranged request, or -1.
long long lastRangeStart(const FeedServer& server)
{
    long long start = -1;
    for (const auto& request : server.requests()) {
        const auto range = request.headers.find("range");
        if (range != request.headers.end() && range->second.rfind("bytes=", 0) == 0)
            start = std::stoll(range->second.substr(6));
    }
    return start;
}

struct LongMp3 {
    const char* name;
    std::vector<Mp3Piece> pieces;
    int target;              // ms
    long long expectedByte;  // where the place lies by the first frame's rate
    friend void PrintTo(const LongMp3& mp3, std::ostream* out) { *out << mp3.name; }
};

class PlayerMp3Seek : public ::testing::TestWithParam<LongMp3> {};

// Twenty minutes on a 1 Mbit/s host: read up to the middle, a seek would take over a minute.
TEST_P(PlayerMp3Seek, AsksForThePlaceByRangeAndPlaysSoon)
{
    const LongMp3& mp3 = GetParam();
    FeedServer server;
    server.start();
    server.setBody("/long.mp3", tools::silentMp3(mp3.pieces), "audio/mpeg");
    server.misbehave("/long.mp3", Misbehaviour{.bytesPerSecond = 125'000});
    PlayerEngine engine{"null"};
    engine.open(QString::fromStdString(server.baseUrl() + "/long.mp3"));
    engine.play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.position() > 300; }, 15'000));

    engine.seek(mp3.target);

    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.position() > mp3.target + 1000; }, 30'000))
        << "still at " << engine.position();
    const long long asked = lastRangeStart(server);
    EXPECT_NEAR(static_cast<double>(asked), static_cast<double>(mp3.expectedByte), mp3.expectedByte * 0.02)
        << "the request for the place";
    EXPECT_LT(engine.position(), mp3.target + 10'000);
}

INSTANTIATE_TEST_SUITE_P(Mp3, PlayerMp3Seek,
                         ::testing::Values(LongMp3{"ConstantRate", {{1200, 128}}, 600'000, 600LL * 16'000},
                                           // No table of contents: the place is estimated from the first frame's rate.
                                           LongMp3{"VariableRate", {{300, 64}, {900, 192}}, 900'000, 900LL * 8'000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PlayerMp3Length, AnEstimatedLengthIsToldAgainAsItChanges)
{
    FeedServer server;
    server.start();
    // Sent with no length and no ranges, as a download.php does: the length grows with what is read.
    server.setBody("/unsized.mp3", tools::silentMp3({{300, 128}}), "audio/mpeg");
    server.misbehave("/unsized.mp3", Misbehaviour{.noContentLength = true, .bytesPerSecond = 64'000, .noRanges = true});
    PlayerEngine engine{"null"};
    QSignalSpy lengths(&engine, &PlayerEngine::lengthChanged);
    engine.open(QString::fromStdString(server.baseUrl() + "/unsized.mp3"));
    const int atOpen = engine.length();
    engine.play();

    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.length() > atOpen + 2000; }, 15'000)) << engine.length();
    ASSERT_FALSE(lengths.isEmpty());
    EXPECT_EQ(lengths.last().first().toInt(), engine.length()) << "each change is told";
}

// The open gives up on silence, not on the clock: a cover that takes several network timeouts to
// arrive, its bytes flowing all the while, is waited for.
TEST(PlayerMp3Open, ABigCoverOnASlowLinkOpens)
{
    FeedServer server;
    server.start();
    server.setBody("/cover.mp3", tools::id3WithPicture(200'000) + tools::silentMp3({{60, 128}}), "audio/mpeg");
    server.misbehave("/cover.mp3", Misbehaviour{.bytesPerSecond = 25'000});
    PlayerEngine engine{"null"};
    engine.setNetworkTimeout(std::chrono::milliseconds(1000));

    EXPECT_NO_THROW(engine.open(QString::fromStdString(server.baseUrl() + "/cover.mp3")));
    EXPECT_EQ(engine.state(), PlayerEngine::State::Stopped);
    EXPECT_NEAR(engine.length(), 60'000, 5'000);
}

// How a medium played from its start comes to a halt.
enum class Halt { Ends, CannotOpen, CannotPlay, ConnectionLost };

struct HaltCase {
    const char* name;
    std::string body;
    Misbehaviour how;
    Halt expected;
    int seekFirst = 0;    // ms; where the medium is sent before Play, when not 0
    int keptAtLeast = 0;  // ms; a lost connection keeps a place at least this far in
    friend void PrintTo(const HaltCase& c, std::ostream* out) { *out << c.name; }
};

// 31 s at 128 kbit/s by its size, but nothing after its first 2 kB decodes.
std::string zeroesAfterTheHeader()
{
    std::string mp3 = tools::silentMp3({{31, 128}});
    std::fill(mp3.begin() + 2048, mp3.end(), '\0');
    return mp3;
}

class PlayerMp3Halt : public ::testing::TestWithParam<HaltCase> {};

TEST_P(PlayerMp3Halt, OnlyARealEndIsSilent)
{
    const HaltCase& c = GetParam();
    FeedServer server;
    server.start();
    server.setBody("/halt.mp3", c.body, "audio/mpeg");
    server.misbehave("/halt.mp3", c.how);
    PlayerEngine engine{"null"};
    engine.setNetworkTimeout(std::chrono::seconds(2));
    QSignalSpy failed(&engine, &PlayerEngine::playbackFailed);
    QSignalSpy lost(&engine, &PlayerEngine::connectionLost);
    const auto url = QString::fromStdString(server.baseUrl() + "/halt.mp3");
    if (c.expected == Halt::CannotOpen) {
        EXPECT_THROW(engine.open(url), Error);
        EXPECT_EQ(engine.state(), PlayerEngine::State::Closed);
        return;
    }
    engine.open(url);
    if (!c.how.noContentLength && !c.how.closeDelimited) {  // otherwise the length is what has arrived
        ASSERT_GT(engine.length(), 2000);
    }
    if (c.seekFirst > 0)
        engine.seek(c.seekFirst);
    engine.play();

    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.state() != PlayerEngine::State::Playing; }, 30'000));
    switch (c.expected) {
        case Halt::Ends:
            EXPECT_EQ(engine.state(), PlayerEngine::State::Stopped);
            EXPECT_TRUE(failed.isEmpty() && lost.isEmpty()) << "a real end says nothing";
            break;
        case Halt::CannotPlay:
            EXPECT_EQ(engine.state(), PlayerEngine::State::Closed);
            ASSERT_EQ(failed.count(), 1);
            EXPECT_FALSE(failed[0][0].toString().isEmpty()) << "with the player's reason";
            EXPECT_TRUE(lost.isEmpty());
            break;
        case Halt::CannotOpen:
            break;  // told above
        case Halt::ConnectionLost:
            EXPECT_EQ(engine.state(), PlayerEngine::State::Paused);
            EXPECT_EQ(lost.count(), 1);
            EXPECT_TRUE(failed.isEmpty()) << "the network is why";
            EXPECT_GE(engine.position(), c.keptAtLeast) << "the place is kept";
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Mp3, PlayerMp3Halt,
    ::testing::Values(
        HaltCase{"NotAudioAfterItsHeader", zeroesAfterTheHeader(), {}, Halt::CannotPlay},
        HaltCase{"NotAudioAfterItsHeaderWithoutRanges", zeroesAfterTheHeader(), {.noRanges = true}, Halt::CannotPlay},
        HaltCase{"CutOffAfterItsHeader",
                 tools::silentMp3({{31, 128}}),
                 {.resetAfter = 2048, .noRanges = true},
                 Halt::ConnectionLost},
        HaltCase{"Short", tools::silentMp3({{3, 128}}), {}, Halt::Ends},
        // An M4A's index written after its audio: without ranges there is no going back to the audio.
        // Played from near its end, so the audio is reached again by range after the index.
        HaltCase{"M4aIndexLast", tools::pcmMp4(30, tools::Mp4Index::Last), {}, Halt::Ends, 28'000},
        HaltCase{
            "M4aIndexFirstWithoutRanges", tools::pcmMp4(3, tools::Mp4Index::First), {.noRanges = true}, Halt::Ends},
        HaltCase{"M4aIndexLastWithoutRanges",
                 tools::pcmMp4(30, tools::Mp4Index::Last),
                 {.noRanges = true},
                 Halt::CannotOpen},
        // Without a length, only the end of the chunks or the close ends the medium; a server that
        // stops sending is a lost connection once the silence lasts the network timeout.
        HaltCase{
            "ChunkedToItsEnd", tools::silentMp3({{4, 128}}), {.noContentLength = true, .noRanges = true}, Halt::Ends},
        HaltCase{
            "ClosedAtItsEnd", tools::silentMp3({{4, 128}}), {.closeDelimited = true, .noRanges = true}, Halt::Ends},
        // An M4A's length is in its index: sent without a length and cut off, it ends far short of it.
        HaltCase{"M4aChunkedToItsEnd",
                 tools::pcmMp4(3, tools::Mp4Index::First),
                 {.noContentLength = true, .noRanges = true},
                 Halt::Ends},
        HaltCase{"M4aChunkedCutOff",
                 tools::pcmMp4(30, tools::Mp4Index::First),
                 {.noContentLength = true, .resetAfter = 48'000, .noRanges = true},
                 Halt::ConnectionLost,
                 0,
                 2000},
        HaltCase{"ChunkedThenSilent",
                 tools::silentMp3({{31, 128}}),
                 {.noContentLength = true, .stallAfter = 48'000, .noRanges = true},
                 Halt::ConnectionLost,
                 0,
                 2000},
        HaltCase{"UnsizedThenSilent",
                 tools::silentMp3({{31, 128}}),
                 {.closeDelimited = true, .stallAfter = 48'000, .noRanges = true},
                 Halt::ConnectionLost,
                 0,
                 2000},
        HaltCase{"PacedThenSilent",
                 tools::silentMp3({{31, 128}}),
                 {.closeDelimited = true, .stallAfter = 48'000, .bytesPerSecond = 32'000, .noRanges = true},
                 Halt::ConnectionLost,
                 0,
                 2000},
        // Estimated from the first frame's low rate at 50 s; the audio lasts 8 s.
        HaltCase{"LengthOverEstimated", tools::silentMp3({{2, 32}, {6, 256}}), {}, Halt::Ends},
        // Past the real end there is nothing left to decode: not a medium that cannot play.
        HaltCase{"SentPastTheRealEnd", tools::silentMp3({{2, 32}, {6, 256}}), {}, Halt::Ends, 30'000}),
    [](const auto& info) { return std::string(info.param.name); });

// The connection drops early on and ffmpeg gets the rest by range at once. The length was
// estimated from the first frame's low rate, so the real end is far short of it: still an end, as
// the complaint about the drop was followed by the rest of the medium.
TEST(PlayerMp3Drop, ARecoveredDropLeavesARealEndShortOfTheEstimateAnEnd)
{
    FeedServer server;
    server.start();
    server.setBody("/vbr.mp3", tools::silentMp3({{2, 32}, {6, 256}}), "audio/mpeg");
    // The drop comes about four seconds in; what is left then takes over two seconds to arrive.
    server.misbehave("/vbr.mp3", Misbehaviour{.resetAfter = 120'000, .bytesPerSecond = 32'000});
    PlayerEngine engine{"null"};
    QSignalSpy lost(&engine, &PlayerEngine::connectionLost);
    QSignalSpy waits(&engine, &PlayerEngine::reconnectingChanged);
    engine.open(QString::fromStdString(server.baseUrl() + "/vbr.mp3"));
    ASSERT_GT(engine.length(), 30'000) << "estimated from the first frame";
    engine.play();

    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.state() != PlayerEngine::State::Playing; }, 30'000));
    EXPECT_EQ(engine.state(), PlayerEngine::State::Stopped);
    EXPECT_TRUE(lost.isEmpty());
    EXPECT_TRUE(waits.isEmpty()) << "nothing to wait for";
    const auto asked = lastRangeStart(server);
    EXPECT_EQ(asked, 120'000) << "the rest was asked for after the drop";
}

// After another episode has played, its sound output is still in place: the open must not take
// that for the new medium's.
TEST(PlayerM4a, AnIndexOutOfReachFailsTheOpenAfterAnotherEpisodeToo)
{
    FeedServer server;
    server.start();
    server.setBody("/short.mp3", tools::silentMp3({{1, 128}}), "audio/mpeg");
    server.setBody("/index-last.m4a", tools::pcmMp4(30, tools::Mp4Index::Last), "audio/mp4");
    server.misbehave("/index-last.m4a", Misbehaviour{.noRanges = true});
    PlayerEngine engine{"null"};
    engine.open(QString::fromStdString(server.baseUrl() + "/short.mp3"));
    engine.play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.state() == PlayerEngine::State::Stopped; }, 15'000));

    try {
        engine.open(QString::fromStdString(server.baseUrl() + "/index-last.m4a"));
        ADD_FAILURE() << "opened";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("audio"), std::string::npos) << e.what();
    }
    EXPECT_EQ(engine.state(), PlayerEngine::State::Closed);
    EXPECT_FALSE(engine.canPlay());
}

// Everything has arrived long before playback reaches the end, as when the listener paused for a
// while: the end is no silence of the server's.
TEST(PlayerMp3Halt, AnEndLongAfterTheLastDataIsStillAnEnd)
{
    for (const bool chunked : {false, true}) {
        SCOPED_TRACE(chunked ? "chunked" : "with a length");
        FeedServer server;
        server.start();
        server.setBody("/short.mp3", tools::silentMp3({{4, 128}}), "audio/mpeg");
        server.misbehave("/short.mp3", Misbehaviour{.noContentLength = chunked, .noRanges = chunked});
        PlayerEngine engine{"null"};
        engine.setNetworkTimeout(std::chrono::seconds(2));
        QSignalSpy lost(&engine, &PlayerEngine::connectionLost);
        engine.open(QString::fromStdString(server.baseUrl() + "/short.mp3"));
        engine.play();
        ASSERT_TRUE(QTest::qWaitFor([&] { return engine.position() > 500; }, 15'000));
        engine.pause();
        QTest::qWait(3000);  // more than the network timeout
        engine.play();

        ASSERT_TRUE(QTest::qWaitFor([&] { return engine.state() != PlayerEngine::State::Playing; }, 15'000));
        EXPECT_EQ(engine.state(), PlayerEngine::State::Stopped);
        EXPECT_TRUE(lost.isEmpty());
    }
}

}  // namespace
}  // namespace nuv
