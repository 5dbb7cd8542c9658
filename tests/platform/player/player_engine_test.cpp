// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/Error.h"
#include "platform/desktop/AppInfo.h"
#include "platform/player/PlayerEngine.h"
#include "tools/FeedServer.h"
#include "ui/PlayerBar.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace nuv {
namespace {

using tools::FeedServer;
using tools::Misbehaviour;
using State = PlayerEngine::State;

// Drives a PlayerEngine over HTTP against local test servers and checks what it reports through
// its state, its position, its signals and the buttons of a PlayerBar. Most tests share a fixture
// that starts the server, then open a tone by URL and act through the buttons or the engine
// itself. Playback moves on only while the event loop runs, so the tests wait with QTest::qWaitFor
// or QTest::qWait and never with a plain sleep. The constant caps such a wait in milliseconds;
// qWaitFor returns as soon as its condition holds, so a passing test seldom spends it.
constexpr int kWaitMs = 15'000;

// Serves one body with a plain 200 to every request, Range headers ignored, as a stream that
// cannot seek is served.
class UnseekableServer {
public:
    // Once this returns, url() is valid and a client can connect: the socket already listens, and
    // early connections queue until the thread accepts them.
    explicit UnseekableServer(std::string body) : body_(std::move(body))
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        // The port in the address is still 0, which lets the kernel pick a free one. The calls
        // must run in this order, and getsockname then writes the chosen port back into the
        // address.
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listener_, 8) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("cannot listen");
        port_ = ntohs(address.sin_port);
        // Started last, because serve() reads the listener and the body from the other thread
        // without a lock; neither changes after this point.
        thread_ = std::thread([this] { serve(); });
    }
    // The thread is joined before the listener is closed, so serve() never polls a descriptor that
    // is closed or already reused.
    ~UnseekableServer()
    {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/stream.wav"; }

private:
    // Runs on the server's own thread and answers one connection at a time, each from the first
    // byte of the body. A player that opens the stream again therefore gets it from the start.
    void serve()
    {
        while (!stop_) {
            pollfd waiting{listener_, POLLIN, 0};
            // The 100 ms limit is what lets an idle server notice stop_; without it the
            // destructor's join would wait for another client.
            if (::poll(&waiting, 1, 100) <= 0)
                continue;
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0)
                continue;
            std::string request;
            char buffer[4096];
            // The blank line that ends the headers may be split between two reads, so the search
            // covers all that has arrived and not just the latest piece.
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
                if (got <= 0)
                    break;
                request.append(buffer, static_cast<std::size_t>(got));
            }
            // The length is given although ranges are ignored, so the player knows how long the
            // medium is and still cannot jump in it.
            const std::string answer =
                "HTTP/1.1 200 OK\r\nContent-Type: audio/wav\r\nContent-Length: " + std::to_string(body_.size()) +
                "\r\nConnection: close\r\n\r\n" + body_;
            for (std::size_t sent = 0; sent < answer.size() && !stop_;) {
                // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a client
                // that hung up, as a closing player does, into an error return; otherwise SIGPIPE
                // would end the test program.
                const ssize_t put = ::send(client, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
                if (put <= 0)
                    break;
                sent += static_cast<std::size_t>(put);
            }
            ::close(client);
        }
    }

    std::string body_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    // Declared after everything serve() uses, so those members are initialised before a thread can
    // exist.
    std::thread thread_;
};

// Play, Pause, Stop as the bar shows them.
std::string enabled(const PlayerBar& bar)
{
    // One character per button in a fixed order, '-' for a disabled one. Play and Pause both give
    // 'P', so the place tells them apart: "P-S" is Play and Stop, "-PS" is Pause and Stop.
    std::string shown;
    for (const char* name : {"playButton", "pauseButton", "stopButton"})
        shown += bar.findChild<QToolButton*>(name)->isEnabled() ? static_cast<char>(std::toupper(name[0])) : '-';
    return shown;
}

// The order of the members matters: the bar refers to the engine and so is declared after it and
// destroyed before it, and the server outlives both. GoogleTest builds a new fixture for each
// test, so no state carries over.
class PlayerEngineTest : public ::testing::Test {
protected:
    void SetUp() override { server.start(); }

    QString url(const std::string& path) const { return QString::fromStdString(server.baseUrl() + path); }

    // QToolButton::click does nothing on a disabled button, so a test that clicks also relies on
    // the bar having enabled it.
    void click(const char* button) { bar.findChild<QToolButton*>(button)->click(); }

    // The first number names the file and the second is its length in seconds: {"five seconds", 5,
    // 5, 8000} is /audio/5.wav, 5000 ms long at 8000 samples a second.
    FeedServer server{{{"one second", 1, 1, 8000}, {"five seconds", 5, 5, 8000}}};
    PlayerEngine engine{"null"};
    PlayerBar bar{engine};
};

TEST_F(PlayerEngineTest, OpensStoppedAtTheStartWithItsLength)
{
    EXPECT_EQ(engine.state(), State::Closed);
    EXPECT_EQ(enabled(bar), "---");
    EXPECT_EQ(bar.size(), QSize(85, 24));
    // The spies are set up before open() because the signals come during it. The checks after it
    // need no wait: open() returns only when the medium is ready or has failed.
    QSignalSpy states(&engine, &PlayerEngine::stateChanged);
    QSignalSpy lengths(&engine, &PlayerEngine::lengthChanged);

    engine.open(url("/audio/5.wav"));

    EXPECT_EQ(engine.state(), State::Stopped);
    EXPECT_EQ(engine.length(), 5000);
    EXPECT_EQ(engine.position(), 0);
    EXPECT_EQ(enabled(bar), "P--");
    ASSERT_EQ(states.count(), 1);
    EXPECT_EQ(states[0][0].value<State>(), State::Stopped);
    ASSERT_EQ(lengths.count(), 1);
    EXPECT_EQ(lengths[0][0].toInt(), 5000);
}

TEST_F(PlayerEngineTest, PlaysPausesSeeksAndStops)
{
    engine.open(url("/audio/5.wav"));
    QSignalSpy seeked(&engine, &PlayerEngine::seeked);

    click("playButton");
    EXPECT_EQ(engine.state(), State::Playing);
    EXPECT_EQ(enabled(bar), "-PS");
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.position() >= 400; }, kWaitMs));

    click("pauseButton");
    EXPECT_EQ(engine.state(), State::Paused);
    EXPECT_EQ(enabled(bar), "P-S") << "Stop stays enabled while paused";
    const int pausedAt = engine.position();
    QTest::qWait(300);
    // The position may still settle a little after the pause, but 300 ms of continued playing
    // would exceed the 50 ms allowed.
    EXPECT_NEAR(engine.position(), pausedAt, 50);

    engine.seek(3000);
    EXPECT_EQ(engine.state(), State::Paused);
    // The seek is confirmed later by a signal, which carries the place actually reached; the wait
    // lets the event loop deliver it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !seeked.empty(); }, kWaitMs));
    EXPECT_NEAR(seeked[0][0].toInt(), 3000, 300);

    click("playButton");
    EXPECT_NEAR(engine.position(), 3000, 300) << "playing resumes at the target, not at the start";
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.position() > 3100; }, kWaitMs));
    EXPECT_LT(engine.position(), 4900);

    click("stopButton");
    EXPECT_EQ(engine.state(), State::Stopped);
    EXPECT_EQ(enabled(bar), "P--");
    // The first seeked came from the seek to 3000, the second from Stop going back to the start.
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.position() == 0 && seeked.count() == 2; }, kWaitMs))
        << engine.position();
}

TEST_F(PlayerEngineTest, EndOfMediumStopsAndPlayStartsAgain)
{
    engine.open(url("/audio/1.wav"));
    // Set up after open(), so its change to Stopped is not recorded: entry 0 is Playing and entry
    // 1 the Stopped at the end.
    QSignalSpy states(&engine, &PlayerEngine::stateChanged);

    click("playButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.state() == State::Stopped; }, kWaitMs));
    EXPECT_EQ(enabled(bar), "P--") << "the bar follows the end by itself";
    ASSERT_EQ(states.count(), 2);
    EXPECT_EQ(states[1][0].value<State>(), State::Stopped);

    click("playButton");
    EXPECT_EQ(engine.state(), State::Playing);
    // Had Play gone on from the end, the position would be near 1000.
    EXPECT_LT(engine.position(), 500);
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.state() == State::Stopped; }, kWaitMs)) << "it plays to the end";
}

TEST_F(PlayerEngineTest, OpeningAgainClosesAndStartsFromTheBeginning)
{
    engine.open(url("/audio/5.wav"));
    engine.play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.position() >= 300; }, kWaitMs));

    engine.close();
    EXPECT_EQ(engine.state(), State::Closed);
    EXPECT_EQ(enabled(bar), "---");
    engine.open(url("/audio/1.wav"));

    EXPECT_EQ(engine.state(), State::Stopped);
    EXPECT_EQ(engine.length(), 1000);
    EXPECT_EQ(engine.position(), 0);
    // Gives late events of the five-second medium time to arrive.
    QTest::qWait(300);
    EXPECT_EQ(engine.state(), State::Stopped) << "events of the closed medium must not touch the new one";
}

TEST_F(PlayerEngineTest, CommandsDoNothingWhileTheirButtonWouldBeDisabled)
{
    QSignalSpy states(&engine, &PlayerEngine::stateChanged);
    QSignalSpy seeked(&engine, &PlayerEngine::seeked);
    // The four share one signature, which lets a single list hold them; seek takes an argument and
    // is called on its own.
    for (auto command : {&PlayerEngine::play, &PlayerEngine::pause, &PlayerEngine::stop, &PlayerEngine::close})
        (engine.*command)();
    engine.seek(1000);
    EXPECT_EQ(engine.state(), State::Closed);
    EXPECT_EQ(engine.length(), 0);
    EXPECT_EQ(engine.position(), 0);

    engine.open(url("/audio/5.wav"));
    engine.pause();
    engine.stop();
    EXPECT_EQ(engine.state(), State::Stopped) << "Pause and Stop are not for a stopped player";
    engine.play();
    engine.play();
    EXPECT_EQ(engine.state(), State::Playing);
    QTest::qWait(200);
    // Stopped from open() and Playing from the first play(). The ignored pause, stop and second
    // play must not add a signal.
    EXPECT_EQ(states.count(), 2);
    EXPECT_TRUE(seeked.empty());
}

TEST_F(PlayerEngineTest, ANegativeSeekGoesToTheStart)
{
    engine.open(url("/audio/5.wav"));
    // Moves away from 0 first, otherwise a negative seek that did nothing would pass too.
    engine.seek(2000);
    engine.seek(-500);  // mpv would count it from the end
    EXPECT_EQ(engine.position(), 0);
    // A late report from the player could still overwrite the 0; the player is stopped, so nothing
    // else should move the position.
    QTest::qWait(300);
    EXPECT_LT(engine.position(), 100);
}

TEST_F(PlayerEngineTest, ASeekTheStreamCannotMakeLeavesThePositionTrue)
{
    // Thirty seconds, so the target of 20 s lies inside the medium and only the missing ranges
    // stand in the way.
    UnseekableServer stream(FeedServer::toneWav(30, 8000));
    engine.open(QString::fromStdString(stream.url()));
    QSignalSpy seeked(&engine, &PlayerEngine::seeked);
    engine.play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.position() >= 300; }, kWaitMs));

    engine.seek(20'000);

    // Playback has only just passed 300 ms, so a position of 10 s or more could come only from
    // taking the target as reached.
    EXPECT_LT(engine.position(), 10'000) << "the bar must not show a place the stream never went to";
    const int before = engine.position();
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.position() > before + 300; }, kWaitMs)) << "it plays on";
    EXPECT_LT(engine.position(), 10'000);
    EXPECT_EQ(engine.state(), State::Playing);
    EXPECT_TRUE(seeked.empty());
}

TEST_F(PlayerEngineTest, StopOnAStreamThatCannotSeekRewindsByOpeningItAgain)
{
    UnseekableServer stream(FeedServer::toneWav(30, 8000));
    engine.open(QString::fromStdString(stream.url()));
    engine.play();
    // Far enough in that the check below 1000 after Play can tell a fresh start from playing on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.position() >= 1500; }, kWaitMs));

    click("stopButton");
    EXPECT_EQ(engine.state(), State::Stopped);
    EXPECT_EQ(enabled(bar), "P--") << "not a pause";
    EXPECT_EQ(engine.position(), 0);

    click("playButton");
    EXPECT_EQ(engine.state(), State::Playing);
    EXPECT_LT(engine.position(), 1000) << "from the start";
    const int from = engine.position();
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.position() > from + 300; }, kWaitMs));
}

TEST_F(PlayerEngineTest, SpeedAndVolumeAreTheEnginesAndSaySoWhenChanged)
{
    QSignalSpy speeds(&engine, &PlayerEngine::speedChanged);
    QSignalSpy volumes(&engine, &PlayerEngine::volumeChanged);
    EXPECT_DOUBLE_EQ(engine.speed(), 1.0);
    EXPECT_DOUBLE_EQ(engine.volume(), 1.0);

    engine.setSpeed(1.5);
    engine.setVolume(0.25);
    EXPECT_DOUBLE_EQ(engine.speed(), 1.5);
    EXPECT_DOUBLE_EQ(engine.volume(), 0.25);
    // The getters answer at once while the signals may come later. Only the last one is compared,
    // as earlier values may be told first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !speeds.empty() && speeds.last()[0].toDouble() == 1.5; }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !volumes.empty() && volumes.last()[0].toDouble() == 0.25; }, kWaitMs));

    // The two setters treat bad values differently: a volume below 0 becomes 0, while a speed of 0
    // is ignored and 1.5 stays.
    engine.setVolume(-1);
    engine.setSpeed(0);
    EXPECT_DOUBLE_EQ(engine.volume(), 0.0);
    EXPECT_DOUBLE_EQ(engine.speed(), 1.5) << "no speed of 0";

    engine.open(url("/audio/1.wav"));
    EXPECT_DOUBLE_EQ(engine.speed(), 1.5) << "kept from one medium to the next";
    EXPECT_DOUBLE_EQ(engine.volume(), 0.0);
}

TEST_F(PlayerEngineTest, TheEventLoopRunsWhileAMediumOpens)
{
    // No headers ever come, so only the network timeout of 1000 ms ends the open. The 20 ms timer
    // has time for dozens of ticks, but only if open() runs the event loop while it waits.
    server.misbehave("/audio/5.wav", Misbehaviour{.stallBeforeHeaders = true});
    engine.setNetworkTimeout(std::chrono::milliseconds(1000));
    int ticks = 0;
    QTimer clock;
    QObject::connect(&clock, &QTimer::timeout, [&] { ++ticks; });
    clock.start(20);

    EXPECT_THROW(engine.open(url("/audio/5.wav")), Error);
    EXPECT_GT(ticks, 0) << "a wait must not block the window";
}

struct OpenFailure {
    const char* name;
    std::string path;
    std::optional<Misbehaviour> misbehaviour;
    // Sends the open to a port that refuses connections instead of to the feed server.
    bool refused;
    std::string reason;  // part of what the failure says: the status, the errno's text, what it means
    // GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
    // bytes of the struct.
    friend void PrintTo(const OpenFailure& failure, std::ostream* out) { *out << failure.name; }
};

class PlayerEngineOpenFailure : public PlayerEngineTest, public ::testing::WithParamInterface<OpenFailure> {};

TEST_P(PlayerEngineOpenFailure, ThrowsTheReasonAndLeavesNothingOpen)
{
    const OpenFailure& failure = GetParam();
    // Set for every case, though only the two text cases ask for them. At 400 bytes a second the
    // 1000 bytes take about 2.5 s, well over the timeout of 1 s.
    server.setBody("/notes.txt", std::string(4000, 'x'), "text/plain");
    server.setBody("/slow-notes.txt", std::string(1000, 'x'), "text/plain");
    if (failure.misbehaviour)
        server.misbehave(failure.path, *failure.misbehaviour);
    tools::RefusingPort closed;
    const QString address =
        failure.refused ? QString::fromStdString(closed.baseUrl() + failure.path) : url(failure.path);
    // Something must be open first, or the later check that the previous medium was closed would
    // prove nothing.
    engine.open(url("/audio/1.wav"));
    engine.setNetworkTimeout(std::chrono::milliseconds(1000));

    try {
        engine.open(address);
        ADD_FAILURE() << "open succeeded";
    } catch (const Error& e) {
        EXPECT_NE(QString::fromUtf8(e.what()).indexOf(QString::fromStdString(failure.reason), 0, Qt::CaseInsensitive),
                  -1)
            << e.what();
        // Silence is said only where there was silence.
        if (failure.reason.find("sent nothing") == std::string::npos) {
            EXPECT_EQ(std::string(e.what()).find("sent nothing"), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(engine.state(), State::Closed) << "the previous medium was closed";
    EXPECT_EQ(enabled(bar), "---");
    // The address that failed is kept, not that of the medium before it.
    EXPECT_EQ(engine.url(), address);
    EXPECT_NO_THROW(engine.close());
}

INSTANTIATE_TEST_SUITE_P(
    PlayerEngine, PlayerEngineOpenFailure,
    ::testing::Values(OpenFailure{"NotFound", "/audio/99.wav", {}, false, "404"},
                      OpenFailure{"NotAudio", "/notes.txt", {}, false, "format"},
                      // Slower than the network timeout, but never silent for it.
                      OpenFailure{"NotAudioSlowly", "/slow-notes.txt", Misbehaviour{.bytesPerSecond = 400}, false,
                                  "format"},
                      OpenFailure{"ConnectionRefused", "/audio/1.wav", {}, true, std::strerror(ECONNREFUSED)},
                      OpenFailure{"SilentServer", "/audio/5.wav", Misbehaviour{.stallBeforeHeaders = true}, false,
                                  "the server sent nothing for 1 s"}),
    [](const auto& info) { return std::string(info.param.name); });

// Four seconds of tone at 8000 samples of two bytes each: the bytes that hold its first two seconds.
constexpr std::uint64_t kTwoSecondsOfTone = 44 + 2 * 16'000;

TEST_F(PlayerEngineTest, ALostConnectionKeepsThePlaceAndPlayGoesOnFromIt)
{
    // A server without byte ranges cannot send the rest, so the drop is final.
    server.misbehave("/audio/5.wav", Misbehaviour{.resetAfter = kTwoSecondsOfTone, .noRanges = true});
    // Signals are counted over the whole test: one for the drop, and none added by the reopening
    // or the real end.
    QSignalSpy lost(&engine, &PlayerEngine::connectionLost);
    engine.open(url("/audio/5.wav"));
    engine.play();

    ASSERT_TRUE(QTest::qWaitFor([&] { return !lost.isEmpty(); }, kWaitMs));
    EXPECT_FALSE(lost.first().first().toString().isEmpty()) << "the reason";
    EXPECT_EQ(engine.state(), State::Paused) << "not the end of the episode";
    EXPECT_EQ(enabled(bar), "P-S");
    const int place = engine.position();
    // About two seconds of tone arrived before the drop, so the kept place should lie near 2000;
    // the range leaves room on both sides.
    EXPECT_GT(place, 1000);
    EXPECT_LT(place, 2500);
    EXPECT_EQ(engine.length(), 5000);

    // The server drops only once; Play opens the episode again at the place.
    server.misbehave("/audio/5.wav", Misbehaviour{.noRanges = true});
    // The old connection is gone, so this play() has to open the medium again, and it returns with
    // the player already Playing.
    engine.play();
    EXPECT_EQ(engine.state(), State::Playing);
    EXPECT_EQ(lost.size(), 1);
    EXPECT_GE(engine.position(), place - 500) << "at the place, give or take the nearest packet";
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.state() == State::Stopped; }, kWaitMs));
    EXPECT_EQ(lost.size(), 1) << "the real end is the end";
    EXPECT_EQ(engine.position(), engine.length());
}

TEST_F(PlayerEngineTest, StopAfterALostConnectionRewindsTheKeptPlace)
{
    server.misbehave("/audio/5.wav", Misbehaviour{.resetAfter = kTwoSecondsOfTone, .noRanges = true});
    QSignalSpy lost(&engine, &PlayerEngine::connectionLost);
    engine.open(url("/audio/5.wav"));
    engine.play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !lost.isEmpty(); }, kWaitMs));

    engine.stop();
    EXPECT_EQ(engine.state(), State::Stopped);
    EXPECT_EQ(engine.position(), 0);
    // Stopped before Play, so that the new connection is refused. play() does not throw for this;
    // it reports through connectionLost, which makes the second signal.
    server.stop();
    engine.play();  // the server is gone: the place stays, and the listener hears why again
    EXPECT_EQ(engine.state(), State::Stopped);
    EXPECT_EQ(lost.size(), 2);
    // strerror gives text in the encoding of the locale, hence fromLocal8Bit.
    EXPECT_NE(lost.last().first().toString().indexOf(QString::fromLocal8Bit(std::strerror(ECONNREFUSED))), -1)
        << lost.last().first().toString().toStdString();
}

TEST(PlayerEngineNetwork, PlaysOnThroughATwentySecondOutage)
{
    using namespace std::chrono_literals;
    // Twenty seconds of tone sent at twice the pace it plays, so the player is still fetching
    // when the server goes away; mpv's null output plays in real time.
    FeedServer server{{{"twenty seconds", 1, 20, 8000}}};
    server.start();
    // The tone plays at 8000 samples of two bytes, 16'000 bytes a second. Its 320'000 bytes take
    // about 10 s to send, so most are still missing when the server stops after one second of
    // playback.
    server.misbehave("/audio/1.wav", Misbehaviour{.bytesPerSecond = 32'000});
    PlayerEngine engine{"null"};
    QSignalSpy lost(&engine, &PlayerEngine::connectionLost);
    engine.open(QString::fromStdString(server.baseUrl() + "/audio/1.wav"));
    engine.play();
    // Set up after play(), so anything it records is a departure from Playing.
    QSignalSpy states(&engine, &PlayerEngine::stateChanged);
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.position() >= 1000; }, kWaitMs));

    // The engine holds a URL with this port, so the server has to come back on the same one; it is
    // read before the stop.
    const int port = server.port();
    server.stop();
    const auto back = std::chrono::steady_clock::now() + 20s;
    int held = -1;
    while (std::chrono::steady_clock::now() < back) {
        // Waits with the event loop running, so that a state change or a new position can reach
        // the engine during the outage.
        QTest::qWait(500);
        ASSERT_EQ(engine.state(), State::Playing);
        held = engine.position();
    }
    // With the whole tone already fetched, 20 s would have carried the position to the end near
    // 20'000, and the outage would have tested nothing.
    EXPECT_LT(held, 19'000) << "the player ran out of audio during the outage";
    server.start(port);

    // Longer than kWaitMs, since the player may pause between its attempts to connect.
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.position() > held + 1000; }, 120'000));
    EXPECT_EQ(states.size(), 0) << "Playing throughout";
    EXPECT_TRUE(lost.isEmpty());
    const auto requests = server.requests();
    ASSERT_FALSE(requests.empty());
    const auto& again = requests.back();
    EXPECT_NE(again.headers.find("range"), again.headers.end()) << "the player asked for the rest";
    // Covers the first request and those made after the outage alike, so a reconnection must name
    // the program too.
    for (const auto& request : requests) {
        const auto agent = request.headers.find("user-agent");
        ASSERT_NE(agent, request.headers.end());
        EXPECT_EQ(agent->second, "NUV/" + programVersion().toStdString());
    }
}

TEST(PlayerEngineSound, OpenFailsWhenTheSoundOutputDoesNotWork)
{
    FeedServer server{{{"one second", 1, 1, 8000}}};
    server.start();
    // A path inside a fresh temporary folder is certain not to exist.
    QTemporaryDir dir;
    // A sound server that is not there: the file loads, then the output fails.
    qputenv("PULSE_SERVER", ("unix:" + dir.filePath("no-such-socket")).toUtf8());
    // Created after the variable is set, so that its sound output sees it.
    PlayerEngine engine("pulse");

    try {
        engine.open(QString::fromStdString(server.baseUrl() + "/audio/1.wav"));
        ADD_FAILURE() << "open succeeded";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("audio output initialization failed"), std::string::npos) << e.what();
    }
    EXPECT_EQ(engine.state(), State::Closed);
    // The environment belongs to the whole process; left set, it would reach the tests that run
    // later.
    qunsetenv("PULSE_SERVER");
}

}  // namespace
}  // namespace nuv
