/*
 * Drives a MediaPlayer widget against a local HTTP server and checks that its mode, position,
 * buttons and notifications agree at every stage. A test sets a file name, opens it, then plays,
 * pauses, seeks or stops, either through the methods or by clicking the buttons. Mode changes are
 * checked right after the call, while positions after a seek and OnNotify are waited for with the
 * event loop running. SetNotify asks for one notification and has to come before the action it is
 * meant to report. Failed opens are run from a table and must throw an Error and leave the player
 * not ready.
 */
#include "core/Error.h"
#include "platform/MediaPlayer.h"
#include "tools/FeedServer.h"

#include <gtest/gtest.h>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace nuv {
namespace {

using tools::FeedServer;
using tools::Misbehaviour;

constexpr int kWaitMs = 15'000;

// Searches the child buttons by accessible name, so the tests depend on the name given to
// assistive tools and not on object names or layout.
QToolButton* Button(MediaPlayer& player, const QString& name)
{
    for (QToolButton* button : player.findChildren<QToolButton*>()) {
        if (button->accessibleName() == name)
            return button;
    }
    ADD_FAILURE() << "no button " << name.toStdString();
    return nullptr;
}

// Play, Pause, Stop as the control shows them.
std::string Enabled(MediaPlayer& player)
{
    // Play and Pause share a first letter, so the place tells them apart: "P-S" is Play and Stop
    // enabled, "-PS" is Pause and Stop.
    std::string shown;
    for (const char* name : {"Play", "Pause", "Stop"})
        shown += Button(player, name)->isEnabled() ? name[0] : '-';
    return shown;
}

class MediaPlayerTest : public ::testing::Test {
protected:
    void SetUp() override { server.Start(); }

    QString Url(const std::string& path) const { return QString::fromStdString(server.BaseUrl() + path); }

    void Open(const std::string& path)
    {
        player.SetFileName(Url(path));
        player.Open();
    }

    // The second field is the number in the /audio/ path, the third the length in seconds.
    FeedServer server{{{"one second", 1, 1, 8000}, {"five seconds", 5, 5, 8000}}};
    MediaPlayer player{"null"};
};

TEST_F(MediaPlayerTest, OpensStoppedAtTheStartWithItsLength)
{
    EXPECT_EQ(player.Mode(), mpNotReady);
    EXPECT_EQ(Enabled(player), "---");
    QSignalSpy notified(&player, &MediaPlayer::OnNotify);
    player.SetNotify(true);

    Open("/audio/5.wav");

    EXPECT_EQ(player.Mode(), mpStopped);
    EXPECT_EQ(player.Length(), 5000);
    EXPECT_EQ(player.Position(), 0);
    EXPECT_EQ(Enabled(player), "P--");
    EXPECT_TRUE(notified.empty()) << "the notification comes from the event loop, after the caller's work";
    ASSERT_TRUE(QTest::qWaitFor([&] { return notified.count() == 1; }, kWaitMs));
    // Time for a second, unwanted notification to show up before the count is checked again.
    QTest::qWait(200);
    EXPECT_EQ(notified.count(), 1) << "one notification per request";
}

TEST_F(MediaPlayerTest, PlaysPausesSeeksAndStops)
{
    Open("/audio/5.wav");

    player.Play();
    EXPECT_EQ(player.Mode(), mpPlaying);
    EXPECT_EQ(Enabled(player), "-PS");
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.Position() >= 400; }, kWaitMs));

    player.Pause();
    EXPECT_EQ(player.Mode(), mpPaused);
    EXPECT_EQ(Enabled(player), "P-S");
    const int pausedAt = player.Position();
    QTest::qWait(300);
    // Some slack is allowed, but 300 ms of continued playing would exceed it.
    EXPECT_NEAR(player.Position(), pausedAt, 50);

    player.SetPosition(3000);
    EXPECT_EQ(player.Mode(), mpPaused);
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(player.Position() - 3000) <= 300; }, kWaitMs))
        << player.Position();

    player.Play();
    // Passing 3300 after a seek to 3000 shows that playing went on from the target.
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.Position() >= 3300; }, kWaitMs));
    player.Stop();
    EXPECT_EQ(player.Mode(), mpStopped);
    EXPECT_EQ(Enabled(player), "P--");
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.Position() == 0; }, kWaitMs)) << player.Position();
}

TEST_F(MediaPlayerTest, EndOfMediumNotifiesStoppedAndPlayStartsAgain)
{
    Open("/audio/1.wav");
    QSignalSpy notified(&player, &MediaPlayer::OnNotify);
    player.SetNotify(true);

    Button(player, "Play")->click();
    EXPECT_EQ(player.Mode(), mpPlaying);
    EXPECT_EQ(Enabled(player), "-PS");
    QTest::qWait(100);
    EXPECT_TRUE(notified.empty()) << "Play completes only when playing ends";

    std::string enabledWhenNotified;
    // Records the buttons at the moment of the signal. A handler must already see the stopped
    // state, which a check after the wait could not prove.
    QObject::connect(&player, &MediaPlayer::OnNotify, [&] { enabledWhenNotified = Enabled(player); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return notified.count() == 1; }, kWaitMs));
    EXPECT_EQ(player.Mode(), mpStopped);
    EXPECT_EQ(enabledWhenNotified, "P--");

    Button(player, "Play")->click();
    EXPECT_EQ(player.Mode(), mpPlaying);
    // Without a rewind, the position would still be near the end at 1000.
    EXPECT_LT(player.Position(), 500);
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.Mode() == mpStopped; }, kWaitMs)) << "it plays to the end again";
}

TEST_F(MediaPlayerTest, SelectingAgainClosesAndReopensFromTheStart)
{
    Open("/audio/5.wav");
    player.Play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.Position() >= 300; }, kWaitMs));

    player.Stop();
    player.SetPosition(0);
    // A notification is requested just before Close, so the request is pending while one medium
    // gives way to the next.
    player.SetNotify(true);
    player.Close();
    EXPECT_EQ(player.Mode(), mpNotReady);
    EXPECT_EQ(Enabled(player), "---");
    Open("/audio/1.wav");

    EXPECT_EQ(player.Mode(), mpStopped);
    EXPECT_EQ(player.Length(), 1000);
    EXPECT_EQ(player.Position(), 0);
    QTest::qWait(300);
    EXPECT_EQ(player.Mode(), mpStopped) << "events of the closed medium must not touch the new one";
}

TEST_F(MediaPlayerTest, NothingOpenRefusesCommandsAndCloseDoesNothing)
{
    QSignalSpy notified(&player, &MediaPlayer::OnNotify);
    player.SetNotify(true);
    player.Close();
    // With nothing open, Position answers 0, whereas Length below throws.
    EXPECT_EQ(player.Mode(), mpNotReady);
    EXPECT_EQ(player.Position(), 0);
    EXPECT_THROW(player.Play(), Error);
    EXPECT_THROW(player.Stop(), Error);
    EXPECT_THROW(player.Length(), Error);
    EXPECT_THROW(player.SetPosition(0), Error);
    QTest::qWait(100);
    EXPECT_TRUE(notified.empty());
}

// One way for Open to fail. refused sends the request to a port that refuses connections instead
// of the feed server, and reason is a piece of text the error message must contain.
struct OpenFailure {
    const char* name;
    std::string path;
    std::optional<Misbehaviour> misbehaviour;
    bool refused;
    const char* reason;
    // GoogleTest finds this function by its name and uses it to print the parameter.
    friend void PrintTo(const OpenFailure& failure, std::ostream* out) { *out << failure.name; }
};

class MediaPlayerOpenFailure : public MediaPlayerTest, public ::testing::WithParamInterface<OpenFailure> {};

TEST_P(MediaPlayerOpenFailure, ThrowsTheReasonAndLeavesNothingOpen)
{
    const OpenFailure& failure = GetParam();
    // Served successfully but not audio, so the failure comes from reading the contents, not from
    // HTTP.
    server.SetBody("/notes.txt", std::string(4000, 'x'), "text/plain");
    if (failure.misbehaviour)
        server.Misbehave(failure.path, *failure.misbehaviour);
    tools::RefusingPort closed;
    const QString url = failure.refused ? QString::fromStdString(closed.BaseUrl() + failure.path) : Url(failure.path);
    // Keeps the case of the silent server to about a second.
    player.SetNetworkTimeout(std::chrono::milliseconds(1000));
    player.SetFileName(url);

    try {
        player.Open();
        ADD_FAILURE() << "Open succeeded";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find(failure.reason), std::string::npos) << e.what();
    }
    EXPECT_EQ(player.Mode(), mpNotReady);
    EXPECT_EQ(Enabled(player), "---");
    // The name stays after a failure, although nothing is open.
    EXPECT_EQ(player.FileName(), url);
    EXPECT_NO_THROW(player.Close());
}

INSTANTIATE_TEST_SUITE_P(
    MediaPlayer, MediaPlayerOpenFailure,
    ::testing::Values(OpenFailure{"NotFound", "/audio/99.wav", {}, false, "404"},
                      OpenFailure{"NotAudio", "/notes.txt", {}, false, "unrecognized file format"},
                      OpenFailure{"ConnectionRefused", "/audio/1.wav", {}, true, "Connection refused"},
                      OpenFailure{"SilentServer", "/audio/1.wav", Misbehaviour{.stallBeforeHeaders = true}, false,
                                  "loading failed"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MediaPlayerSound, OpenFailsWhenTheSoundOutputDoesNotWork)
{
    FeedServer server{{{"one second", 1, 1, 8000}}};
    server.Start();
    QTemporaryDir dir;
    // A sound server that is not there: the file loads, then the output fails.
    qputenv("PULSE_SERVER", ("unix:" + dir.filePath("no-such-socket")).toUtf8());
    // Created after the variable is set, so that the sound output looks for the missing socket.
    MediaPlayer player("pulse");
    player.SetFileName(QString::fromStdString(server.BaseUrl() + "/audio/1.wav"));

    try {
        player.Open();
        ADD_FAILURE() << "Open succeeded";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("audio output initialization failed"), std::string::npos) << e.what();
    }
    EXPECT_EQ(player.Mode(), mpNotReady);
    qunsetenv("PULSE_SERVER");
}

}  // namespace
}  // namespace nuv
