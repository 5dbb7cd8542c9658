// SPDX-License-Identifier: GPL-3.0-or-later

#include "FeedServer.h"
#include "Mp3Frames.h"
#include "core/Clock.h"
#include "platform/desktop/AppInfo.h"
#include "platform/player/PlayerEngine.h"
#include "support/Controls.h"
#include "support/DialogScript.h"
#include "support/PrivateBus.h"
#include "support/QtPrinting.h"
#include "ui/MainWindow.h"
#include "ui/ThemeColours.h"

#include <gtest/gtest.h>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QComboBox>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <fstream>

using namespace nuv;

namespace {

// Upper bound in milliseconds for the waits on playback and bus answers. QTest::qWaitFor returns
// as soon as its condition holds, so a generous bound costs time only in a failing test.
constexpr int kWaitMs = 15'000;

// Row numbers in the episode list, in the order SetUp writes the feed items. Adding or moving an
// item there means changing this order too. They are not the audio file numbers: kFive is row 0
// but plays /audio/2.wav.
enum Entry { kFive, kNotAudio, kShort, kLong };

// Whether this process has mapped a shared library whose file name starts with `name`.
bool libraryLoaded(const std::string& name)
{
    // Linux lists each mapping of the process here with the path of its file. If the file cannot
    // be opened, the loop reads nothing and the answer is false.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        // The slash anchors the name at the start of a path component, and nothing anchors its
        // end, so "libmpv.so" also matches a versioned file such as /usr/lib/libmpv.so.2.
        if (line.find("/" + name) != std::string::npos)
            return true;
    }
    return false;
}

// The Seeked signals a client on the bus saw, in microseconds.
class SeekLog : public QObject {
    Q_OBJECT
public:
    // In order of arrival and not cleared between steps, so a test that causes a second jump has
    // to look at the last entry, not just at whether there is one.
    std::vector<qlonglong> positions;

public slots:
    void onSeeked(qlonglong position) { positions.push_back(position); }
};

// The taskbar progress a dock on the bus was sent.
class TaskbarLog : public QObject {
    Q_OBJECT
public:
    std::vector<double> progress;

public slots:
    void onUpdate(const QDBusMessage& message)
    {
        // The second argument of Update holds the properties, which arrive as a QDBusArgument and
        // need qdbus_cast. A signal without "progress" is recorded as 0, so the size of the list
        // counts the updates received.
        progress.push_back(qdbus_cast<QVariantMap>(message.arguments().value(1)).value("progress").toDouble());
    }
};

// Runs the real window and player against a local feed server, with sound going to a null output.
// Tests act through the window's own controls, then compare what the player reports with what the
// bar, labels and title show. An episode must be opened with Select before the play buttons, the
// seek bar or Tick have anything to work on. The helpers deliver clicks and events directly, so
// their effects can be checked on the next line unless playback itself has to advance.
class Playback : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The order matters: the server runs and holds the feed before the window is made. Select
        // picks rows by index without waiting, so the list has to be filled by the time SetUp
        // ends.
        server.start();
        // Reachable but not playable: the check before opening succeeds and the failure comes from
        // the player. The feed still announces it as audio/wav.
        server.setBody("/notes.txt", std::string(4000, 'x'), "text/plain");
        const std::string base = server.baseUrl();
        server.setBody("/rss/1.xml", "<?xml version='1.0'?><rss version='2.0'><channel><title>T</title>" +
                                         Item("Five seconds", base + "/audio/2.wav") +
                                         Item("Not audio", base + "/notes.txt") +
                                         Item("One second", base + "/audio/1.wav") +
                                         Item("Long one", base + "/audio/3.wav") + "</channel></rss>");
        MainSettings settings;
        settings.feedUrl = QString::fromStdString(server.feedUrl());
        // Position advances as in normal playback, but no sound device is needed on the test
        // machine.
        settings.audioOutput = "null";
        settings.timeouts = {std::chrono::milliseconds(2000), std::chrono::milliseconds(2000)};
        // Read once, here, so a derived fixture has to set desktopId before it calls this SetUp.
        settings.desktopId = desktopId;
        window = std::make_unique<MainWindow>(settings);
        // The controls are found by object name, so renaming one in the window breaks the lookup
        // here. The pointers are borrowed from the window and must not be deleted.
        episodeList = control<QComboBox>(*window, "episodeList");
        selectButton = control<QPushButton>(*window, "selectButton");
        player = control<PlayerEngine>(*window, "playerEngine");
        seekBar = control<QProgressBar>(*window, "seekBar");
        elapsedLabel = control<QLabel>(*window, "elapsedLabel");
        lengthLabel = control<QLabel>(*window, "lengthLabel");
        ticker = control<QTimer>(*window, "ticker");
    }

    // Both values go into the XML unescaped, so a title must not contain & or <, and an address
    // must not contain & or an apostrophe.
    static std::string Item(const std::string& title, const std::string& url)
    {
        return "<item><title>" + title + "</title><enclosure url='" + url + "' type='audio/wav'/></item>";
    }

    // Chooses an entry and clicks Select; returns what its message boxes said, each answered OK.
    // One box more than expected is answered too, so that it shows in the result instead of hanging.
    QStringList Select(int entry)
    {
        // The script has to exist before the click, because the message boxes open and are
        // answered inside click(). When click() returns, the open has succeeded or failed and the
        // texts are complete.
        DialogScript dialogs;
        dialogs.press(QMessageBox::Ok).press(QMessageBox::Ok);
        episodeList->setCurrentIndex(entry);
        selectButton->click();
        return dialogs.texts();
    }

    // Presses one of the player's buttons, as the user does.
    void press(const char* button) { control<QToolButton>(*window, button)->click(); }

    // Returns at the first check that finds the position at or past `ms`, so the real position may
    // be somewhat later. A failed ASSERT leaves only this helper; the calling test carries on.
    void PlayUntil(int ms)
    {
        press("playButton");
        ASSERT_TRUE(QTest::qWaitFor([&] { return player->position() >= ms; }, kWaitMs));
    }

    // The clock ticks now, as it does every second, so that a test knows what one tick changed.
    void Tick()
    {
        ASSERT_TRUE(ticker->isActive()) << "the clock runs while playing";
        // QTimer emits timeout only for an event that carries its own timer id, which is valid
        // only while it is active. sendEvent runs the connected slots before it returns. The
        // regular ticks still come as well.
        QTimerEvent event(ticker->timerId());
        QCoreApplication::sendEvent(ticker, &event);
    }

    // The pointer on the seek bar at `x`; while a button is held it may be anywhere, even left of the bar.
    void Hover(int x)
    {
        // Hover and Click use the same height, so equal x values mean the same point on the bar.
        const QPointF at(x, 12);
        QMouseEvent move(QEvent::MouseMove, at, seekBar->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(seekBar, &move);
    }

    void Leave()
    {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(seekBar, &leave);
    }

    void Click(int x) { QTest::mouseClick(seekBar, Qt::LeftButton, {}, QPoint(x, 12)); }

    QString Caption(const QString& title) const { return "NUV v" + programVersion() + " - " + title; }

    // Select checks an address with HEAD before the player fetches it with GET, so this counts the
    // checks made and not the transfers.
    int HeadRequests() const
    {
        int heads = 0;
        for (const auto& request : server.requests())
            heads += request.method == "HEAD";
        return heads;
    }

    // Each test runs in a process of its own under CTest; run together, an earlier one may have
    // loaded the player before this one's window was made.
    const bool playerLoadedBefore = libraryLoaded("libmpv.so");
    // The second number names the file under /audio and the third is the length in seconds. The
    // 455 seconds of the long episode equal the seek bar's width in pixels, which makes one pixel
    // one second in the seek tests.
    tools::FeedServer server{{{"five", 2, 5, 8000}, {"one", 1, 1, 8000}, {"long", 3, 455, 2000}}};
    QString desktopId;
    // Declared after the server, so it is destroyed first and the server outlives the window that
    // talks to it.
    std::unique_ptr<MainWindow> window;
    QComboBox* episodeList = nullptr;
    QPushButton* selectButton = nullptr;
    PlayerEngine* player = nullptr;
    QProgressBar* seekBar = nullptr;
    QLabel* elapsedLabel = nullptr;
    QLabel* lengthLabel = nullptr;
    QTimer* ticker = nullptr;
};

TEST_F(Playback, SelectOpensTheEpisodeStoppedAndShowsItsLengthAndTitle)
{
    EXPECT_EQ(Select(kFive), QStringList());
    EXPECT_EQ(player->state(), PlayerEngine::State::Stopped);
    EXPECT_EQ(seekBar->minimum(), 0);
    // The bar counts in milliseconds, the unit of the player's position and length, so the values
    // can be compared directly.
    EXPECT_EQ(seekBar->maximum(), 5000);
    EXPECT_EQ(lengthLabel->text(), "00:00:05");
    EXPECT_EQ(elapsedLabel->text(), "00:00:00");
    EXPECT_EQ(window->windowTitle(), Caption("Five seconds"));
    for (const char* name : {"seekBar", "player"}) {
        QWidget* titled = control<QWidget>(*window, name);
        EXPECT_EQ(titled->toolTip(), "") << name << ": no hint shows on hover";
        EXPECT_EQ(titled->accessibleDescription(), "Five seconds") << name;
    }
    EXPECT_EQ(HeadRequests(), 1);
}

// The check follows the redirect; the player is handed the address from the feed and follows it too.
TEST_F(Playback, SelectOfARedirectedEpisodeOpensTheAddressInTheFeed)
{
    server.misbehave("/audio/1.wav", {.redirectTo = "/audio/2.wav"});

    EXPECT_EQ(Select(kShort), QStringList());

    EXPECT_EQ(player->url().toStdString(), server.baseUrl() + "/audio/1.wav");
    // /audio/1.wav itself lasts 1000 ms, so 5000 can only come from the redirect's target, while
    // url() still names the address in the feed.
    EXPECT_EQ(player->length(), 5000) << "the file found at the end of the redirect";
    EXPECT_EQ(window->windowTitle(), Caption("One second"));
}

// Addresses as feeds write them and browsers take them: the check and the player both ask for the
// address as a browser reads it.
TEST_F(Playback, OddEnclosureAddressesOpenAsBrowsersReadThem)
{
    server.setBody("/audio/my episode.wav", tools::FeedServer::toneWav(1), "audio/wav");
    const std::string base = server.baseUrl();  // http://127.0.0.1:port
    const struct {
        const char* name;
        std::string enclosure;
        std::string address;
    } cases[] = {
        {"spaces in and around", "  " + base + "/audio/my episode.wav ", base + "/audio/my%20episode.wav"},
        {"upper-case scheme", "HTTP" + base.substr(4) + "/audio/1.wav", base + "/audio/1.wav"},
        {"relative to the feed", "../audio/1.wav", base + "/audio/1.wav"},
        {"scheme-relative", "//" + base.substr(7) + "/audio/2.wav", base + "/audio/2.wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.setBody("/rss/1.xml", "<rss version='2.0'><channel>" + Item("Odd", c.enclosure) + "</channel></rss>");
        control<QPushButton>(*window, "reloadButton")->click();
        server.clearRequests();

        EXPECT_EQ(Select(0), QStringList());

        EXPECT_EQ(player->url().toStdString(), c.address);
        EXPECT_GT(player->length(), 0);
        EXPECT_EQ(HeadRequests(), 1);
    }
}

TEST_F(Playback, SelectWhilePlayingPausedOrStoppedOpensTheNewEpisodeStopped)
{
    // Each pass opens the five-second episode anew, so the state left by the previous pass does
    // not matter.
    for (const char* before : {"playing", "paused", "stopped"}) {
        SCOPED_TRACE(before);
        ASSERT_EQ(Select(kFive), QStringList());
        PlayUntil(300);
        // Converting to std::string compares the text; two const char pointers would compare
        // addresses.
        if (before == std::string("paused"))
            press("pauseButton");
        if (before == std::string("stopped"))
            press("stopButton");

        ASSERT_EQ(Select(kShort), QStringList());

        EXPECT_EQ(player->state(), PlayerEngine::State::Stopped);
        EXPECT_EQ(player->length(), 1000);
        EXPECT_EQ(window->windowTitle(), Caption("One second"));
        // Lets the event loop run, so that a start that was merely delayed would show up.
        QTest::qWait(200);
        EXPECT_EQ(player->state(), PlayerEngine::State::Stopped) << "playback does not resume by itself";
        EXPECT_EQ(player->position(), 0);
    }
}

TEST_F(Playback, SelectOfTheOpenEpisodeStartsItAgainFromTheStart)
{
    ASSERT_EQ(Select(kFive), QStringList());
    PlayUntil(1200);
    ASSERT_EQ(Select(kFive), QStringList());

    EXPECT_EQ(player->state(), PlayerEngine::State::Stopped);
    press("playButton");
    // Playback had passed 1200 ms, so resuming at the old place would fail here. A fresh start is
    // near 0, and the gap up to 1000 leaves room for a slow machine.
    EXPECT_LT(player->position(), 1000);
}

TEST_F(Playback, NothingSelectedSaysTheListIsEmptyAndSendsNothing)
{
    ASSERT_EQ(Select(kFive), QStringList());
    // Drops the requests made by the first Select, so that an empty list speaks only for the next
    // one.
    server.clearRequests();
    const QString caption = window->windowTitle();

    // Index -1 clears the choice in the combo box. The list still holds its four episodes, yet the
    // message is the same as for an empty one.
    EXPECT_EQ(Select(-1), QStringList{"List is empty."});
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(window->windowTitle(), caption);
    EXPECT_EQ(player->state(), PlayerEngine::State::Stopped) << "the open episode stays open";
}

TEST_F(Playback, FailedProbeShowsWhyAndLeavesThePreviousEpisodeOpen)
{
    ASSERT_EQ(Select(kFive), QStringList());
    tools::Misbehaviour notFound;
    notFound.status = 404;
    // The 404 is met by the check, before the player is given the new address. That is why the old
    // episode keeps its length here, while a failure inside the player closes it.
    server.misbehave("/audio/1.wav", notFound);

    const QStringList texts = Select(kShort);

    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts[0].startsWith("It doesn't connect internet or target file is not exits.\n\n" +
                                    QString::fromStdString(server.baseUrl()) + "/audio/1.wav\r\r"))
        << texts[0].toStdString();
    EXPECT_EQ(window->windowTitle(), Caption("Five seconds"));
    EXPECT_EQ(player->state(), PlayerEngine::State::Stopped);
    EXPECT_EQ(player->length(), 5000);
}

TEST_F(Playback, MediaFailureShowsTheSoundMessageAndKeepsTheOldCaptionAndBar)
{
    ASSERT_EQ(Select(kFive), QStringList());
    PlayUntil(1200);
    // Brings the elapsed time up to the current place, so the label holds a value other than zero
    // that a wrong reset would change.
    Tick();
    const QString elapsed = elapsedLabel->text();

    EXPECT_EQ(Select(kNotAudio), QStringList{"MCI Initialize error\nCheck your sound system."});
    EXPECT_EQ(window->windowTitle(), Caption("Five seconds"));
    EXPECT_EQ(seekBar->maximum(), 5000);
    EXPECT_EQ(lengthLabel->text(), "00:00:05");
    EXPECT_EQ(player->state(), PlayerEngine::State::Closed) << "the previous episode was closed";
    EXPECT_EQ(player->url().toStdString(), server.baseUrl() + "/notes.txt");
    EXPECT_FALSE(ticker->isActive()) << "nothing open: the clock stops";
    // With an episode open and playing, this would replace the length with the time under the
    // pointer; with nothing open both labels must stay as they are.
    Hover(100);
    EXPECT_EQ(elapsedLabel->text(), elapsed);
    EXPECT_EQ(lengthLabel->text(), "00:00:05");
}

TEST_F(Playback, MediaFailureGivesThePlayersReasonBehindShowDetails)
{
    DialogScript dialogs;
    dialogs.press(QMessageBox::Ok);
    episodeList->setCurrentIndex(kNotAudio);
    selectButton->click();
    ASSERT_EQ(dialogs.seen().size(), 1u);
    EXPECT_EQ(dialogs.seen()[0].text, "MCI Initialize error\nCheck your sound system.");
    // The player's words, which change between its releases: that the format is why.
    EXPECT_NE(dialogs.seen()[0].details.indexOf("format", 0, Qt::CaseInsensitive), -1)
        << dialogs.seen()[0].details.toStdString();
}

TEST_F(Playback, ALostConnectionSaysSoAndPlayGoesOnFromThePlace)
{
    // Without byte ranges the server cannot send the rest after it drops, two seconds in.
    server.misbehave("/audio/2.wav", tools::Misbehaviour{.resetAfter = 44 + 2 * 16'000, .noRanges = true});
    // The start of the file is enough to open it, so no box appears yet although the transfer will
    // break off after 44 + 32,000 = 32,044 bytes.
    ASSERT_EQ(Select(kFive), QStringList());
    // Select has a script of its own, so this one is made after it. It must stay alive through the
    // waits below, because the box opens from the event loop during playback and not inside the
    // click on Play.
    DialogScript dialogs;
    dialogs.press(QMessageBox::Ok);
    press("playButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.seen().empty(); }, kWaitMs));
    EXPECT_EQ(dialogs.seen()[0].text, "The connection to the episode was lost.");
    EXPECT_FALSE(dialogs.seen()[0].details.isEmpty());
    const int place = player->position();
    EXPECT_GT(place, 1000);
    // Paused there: the displays catch up with the place once, with no clock running.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return elapsedLabel->text() == QString::fromStdString(clockText(place)); }, kWaitMs))
        << elapsedLabel->text().toStdString();
    EXPECT_EQ(lengthLabel->text(), "00:00:05");
    EXPECT_TRUE(control<QToolButton>(*window, "playButton")->isEnabled());

    // The transfer no longer breaks off, but byte ranges are still refused, so the server can send
    // the file only from its beginning. Playback must nevertheless go on near the old place.
    server.misbehave("/audio/2.wav", tools::Misbehaviour{.noRanges = true});
    press("playButton");
    EXPECT_EQ(player->state(), PlayerEngine::State::Playing);
    EXPECT_GE(player->position(), place - 500) << "not from the start";
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->state() == PlayerEngine::State::Stopped; }, kWaitMs));
    EXPECT_EQ(dialogs.seen().size(), 1u) << "the real end says nothing";
}

// An episode that opens but cannot be played says so when Play finds it out, as an episode that
// cannot be opened does; when the connection broke off, that is what it says.
TEST_F(Playback, AnEpisodeThatOpensButCannotPlaySaysWhy)
{
    struct Case {
        const char* name;
        bool cutOff;  // the connection drops after the header, with no ranges to ask for the rest
        QString message;
    };
    std::string mp3 = tools::silentMp3({{31, 128}});
    constexpr std::size_t kHeader = 2048;
    std::fill(mp3.begin() + kHeader, mp3.end(), '\0');  // nothing after it decodes
    server.setBody("/audio/2.wav", mp3, "audio/mpeg");
    for (const Case& c : {Case{"not audio after its header", false, "MCI Initialize error\nCheck your sound system."},
                          Case{"cut off after its header", true, "The connection to the episode was lost."}}) {
        SCOPED_TRACE(c.name);
        tools::Misbehaviour how;
        if (c.cutOff) {
            how.resetAfter = kHeader;
            how.noRanges = true;
        }
        server.misbehave("/audio/2.wav", how);
        ASSERT_EQ(Select(kFive), QStringList());
        EXPECT_EQ(lengthLabel->text(), "00:00:31");
        DialogScript dialogs;
        dialogs.press(QMessageBox::Ok);
        press("playButton");

        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.seen().empty(); }, kWaitMs)) << "not silently";
        EXPECT_EQ(dialogs.seen()[0].text, c.message);
        EXPECT_FALSE(dialogs.seen()[0].details.isEmpty()) << "the player's reason behind Show Details";
        EXPECT_NE(player->state(), PlayerEngine::State::Playing);
        EXPECT_FALSE(ticker->isActive());
    }
}

TEST_F(Playback, TheClockRunsOnlyWhilePlaying)
{
    EXPECT_FALSE(ticker->isActive()) << "nothing is open at the start";
    ASSERT_EQ(Select(kFive), QStringList());
    EXPECT_FALSE(ticker->isActive()) << "open and stopped";
    PlayUntil(300);
    EXPECT_TRUE(ticker->isActive()) << "playing";
    press("pauseButton");
    EXPECT_FALSE(ticker->isActive()) << "paused";
    press("playButton");
    press("stopButton");
    EXPECT_FALSE(ticker->isActive()) << "stopped";
    ASSERT_EQ(Select(kShort), QStringList());
    press("playButton");
    // Nothing is pressed here: the one-second episode runs out by itself, which has to stop the
    // clock just as the Stop button does.
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->state() == PlayerEngine::State::Stopped; }, kWaitMs));
    EXPECT_FALSE(ticker->isActive()) << "at the end";
    ASSERT_EQ(Select(kNotAudio), QStringList{"MCI Initialize error\nCheck your sound system."});
    EXPECT_FALSE(ticker->isActive()) << "the failed open closed the episode";
}

TEST_F(Playback, TickMovesBarAndElapsedTimeUntilTheNextSelectIsPlayed)
{
    ASSERT_EQ(Select(kFive), QStringList());
    PlayUntil(1300);
    press("pauseButton");
    QTest::qWait(300);  // the output's last buffered moment still counts right after the pause

    EXPECT_EQ(seekBar->value(), player->position()) << "the pause is shown without a tick";
    EXPECT_EQ(elapsedLabel->text(), "00:00:01");

    ASSERT_EQ(Select(kShort), QStringList());
    EXPECT_EQ(elapsedLabel->text(), "00:00:01") << "the old elapsed time stays until Play";
    // A QProgressBar resets itself when a new range leaves its value outside, so the value has to
    // be clamped explicitly: about 1300 of 5000 becomes 1000 of 1000.
    EXPECT_EQ(seekBar->value(), 1000) << "the bar's position is held within the new range";
    press("playButton");
    Tick();
    EXPECT_LT(seekBar->value(), 1000);
    EXPECT_EQ(elapsedLabel->text(), "00:00:00");
}

TEST_F(Playback, HoverShowsTheTimeUnderThePointerAndLeaveRestoresTheLength)
{
    ASSERT_EQ(Select(kLong), QStringList());
    // The expected times below hold only at this width. Another width would shift them all, so the
    // test stops here instead of failing at each one.
    ASSERT_EQ(seekBar->width(), 455);
    // Play followed by Pause leaves the stopped state, in which the bar ignores the pointer, and
    // keeps the position from moving during the checks.
    press("playButton");
    press("pauseButton");

    Hover(100);
    EXPECT_EQ(lengthLabel->text(), "00:01:40") << "455 s on 455 pixels: a second per pixel";
    Hover(-10);
    EXPECT_EQ(lengthLabel->text(), "00:00:-10") << "x is taken as it comes";
    Leave();
    EXPECT_EQ(lengthLabel->text(), "00:07:35");

    Hover(200);
    // The label shows 00:03:20 from x = 200 at this moment. After Stop, Leave does not bring back
    // 00:07:35 and Hover(300) does not show 00:05:00.
    press("stopButton");
    Leave();
    Hover(300);
    EXPECT_EQ(lengthLabel->text(), "00:03:20") << "stopped: the hovered time stays";
}

TEST_F(Playback, ClickSeeksThereAndPlays)
{
    ASSERT_EQ(Select(kLong), QStringList());
    press("playButton");
    press("pauseButton");

    // 455,000 ms * 200 / 455 pixels = 200,000 ms. Waiting for a later position proves that
    // playback moves on from there and does not merely report the target.
    Click(200);
    EXPECT_EQ(player->state(), PlayerEngine::State::Playing) << "a click while paused resumes";
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->position() > 200'000; }, kWaitMs));

    Click(0);
    EXPECT_EQ(player->position(), 0);
    EXPECT_EQ(player->state(), PlayerEngine::State::Playing);
}

// Right to left the bar fills from its right edge; the time under the pointer and the place a
// click jumps to count from there too.
TEST_F(Playback, RightToLeftTheFillThePointerAndTheClickAgree)
{
    window->setLayoutDirection(Qt::RightToLeft);
    ASSERT_EQ(Select(kLong), QStringList());
    ASSERT_EQ(seekBar->width(), 455);
    press("playButton");
    press("pauseButton");

    const int fromStart = 100;  // pixels from the right edge: 100 s of 455 s on 455 pixels
    const int x = seekBar->width() - 1 - fromStart;
    Hover(x);
    EXPECT_EQ(lengthLabel->text(), "00:01:40");
    Click(x);
    EXPECT_EQ(player->position(), 100'000);
    Tick();
    press("pauseButton");
    ASSERT_GE(seekBar->value(), 100'000);
    ASSERT_LT(seekBar->value(), 110'000);

    // Halfway between the pointer and the right edge the bar is filled; as far to the pointer's
    // left it is not (what has arrived there is drawn paler).
    const QImage bar = seekBar->grab().toImage();
    const QColor fill = ThemeColours::seekBar(seekBar->palette()).fill;
    const auto distanceToFill = [&](int at) {
        const QColor c = bar.pixelColor(at, bar.height() / 2);
        return std::abs(c.red() - fill.red()) + std::abs(c.green() - fill.green()) + std::abs(c.blue() - fill.blue());
    };
    EXPECT_LT(distanceToFill(x + fromStart / 2), 60);
    EXPECT_GT(distanceToFill(x - fromStart / 2), 100);
}

// Held down, the bar is dragged: the press seeks and plays, moving shows the time under the
// pointer, and the release seeks once more, to where it let go.
TEST_F(Playback, DragSeeksAtThePressAndAgainAtTheRelease)
{
    ASSERT_EQ(Select(kLong), QStringList());
    press("playButton");
    press("pauseButton");

    QTest::mousePress(seekBar, Qt::LeftButton, {}, QPoint(100, 12));
    EXPECT_EQ(player->state(), PlayerEngine::State::Playing);
    EXPECT_EQ(player->position(), 100'000);
    const QPointF at(250, 12);
    QMouseEvent drag(QEvent::MouseMove, at, seekBar->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(seekBar, &drag);
    EXPECT_EQ(lengthLabel->text(), "00:04:10");
    QTest::mouseRelease(seekBar, Qt::LeftButton, {}, QPoint(300, 12));
    EXPECT_EQ(player->position(), 300'000);
    EXPECT_EQ(player->state(), PlayerEngine::State::Playing);

    // A release without its press on the bar seeks nowhere.
    QTest::mouseRelease(seekBar, Qt::LeftButton, {}, QPoint(10, 12));
    EXPECT_GE(player->position(), 300'000);
}

TEST_F(Playback, ClickTruncatesTowardZero)
{
    ASSERT_EQ(Select(kShort), QStringList());
    press("playButton");
    press("pauseButton");

    Click(3);  // 1000 * 3 / 455 = 6.59
    // Rounding would give 7. The short episode is used because the long one has a whole second per
    // pixel and no fraction to cut off.
    EXPECT_EQ(player->position(), 6);
}

TEST_F(Playback, WhileStoppedHoverAndClickDoNothing)
{
    ASSERT_EQ(Select(kFive), QStringList());

    // If the bar reacted, x = 100 would mean 5000 * 100 / 455 = 1098 ms: the label would show one
    // second and the click would start playback there.
    Hover(100);
    Click(100);
    Leave();

    EXPECT_EQ(lengthLabel->text(), "00:00:05");
    EXPECT_EQ(player->state(), PlayerEngine::State::Stopped);
    EXPECT_EQ(player->position(), 0);
}

// A screen reader's press arrives over the accessibility bus, not as user input, so it reaches a
// window that waits; the window starts no other action inside the open, and takes them up in turn
// after it.
TEST_F(Playback, PressesWhileTheMediumOpensActAfterIt)
{
    server.misbehave("/audio/2.wav", {.bytesPerSecond = 20'000});
    const auto opening = [&] {
        for (const auto& request : server.requests()) {
            if (request.method == "GET" && request.path == "/audio/2.wav")
                return true;
        }
        return false;
    };
    bool pressed = false;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (pressed || !opening())
            return;
        pressed = true;
        for (const char* name : {"reloadButton", "downloadButton", "selectButton"}) {
            QAccessibleInterface* button = QAccessible::queryAccessibleInterface(control<QPushButton>(*window, name));
            button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        }
    });
    watcher.start(10);

    EXPECT_EQ(Select(kFive), QStringList());

    EXPECT_TRUE(pressed);
    EXPECT_EQ(player->state(), PlayerEngine::State::Stopped);
    EXPECT_EQ(HeadRequests(), 1) << "no second Select, no Download";
    const auto feedLoads = [&] {
        int loads = 0;
        for (const auto& request : server.requests())
            loads += request.path == "/rss/1.xml";
        return loads;
    };
    EXPECT_EQ(feedLoads(), 1) << "no Reload";

    DialogScript after;
    after.chooseFile({});  // Download's file dialog, cancelled
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return feedLoads() == 2 && HeadRequests() == 3 && after.pending() == 0; }, kWaitMs))
        << "Reload, then Download's check and Select's";
}

// The desktop's media controls drive the player the window shows, and hear of the window's jumps.
// The last length a PropertiesChanged signal carried in Metadata, in microseconds.
class PropertiesLog : public QObject {
    Q_OBJECT
public:
    qlonglong lastLength = 0;

public slots:
    void onChanged(const QString&, const QVariantMap& changed, const QStringList&)
    {
        if (changed.contains("Metadata"))
            lastLength = qdbus_cast<QVariantMap>(changed.value("Metadata")).value("mpris:length").toLongLong();
    }
};

// The desktop's media controls drive the player the window shows, and hear of the window's jumps.
class PlaybackOnTheBus : public Playback {
protected:
    void SetUp() override
    {
        // Checked first, because the window and the client both need the bus.
        ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
        desktopId = "org.nuv.NUV";
        Playback::SetUp();
        client = bus.client();
        // Subscribed after the window is made, so the logs start empty of whatever it sent while
        // starting up.
        ASSERT_TRUE(client.connect("org.mpris.MediaPlayer2.nuv", "/org/mpris/MediaPlayer2", kPlayer, "Seeked", &seeks,
                                   SLOT(onSeeked(qlonglong))));
        // The empty service and path match any sender and object, so only the interface and signal
        // name select the updates.
        ASSERT_TRUE(client.connect(QString(), QString(), "com.canonical.Unity.LauncherEntry", "Update", &taskbar,
                                   SLOT(onUpdate(QDBusMessage))));
    }

    // The position the media controls tell, in milliseconds. The answer comes after every signal
    // the window sent before it.
    qlonglong BusPosition()
    {
        // Properties.Get wraps its result in a variant, which has to be unpacked before the number
        // can be read. The bus counts in microseconds, the player in milliseconds.
        const QDBusMessage reply =
            Call("Get", {QString(kPlayer), QString("Position")}, "org.freedesktop.DBus.Properties");
        return reply.arguments().value(0).value<QDBusVariant>().variant().toLongLong() / 1000;
    }

    QDBusMessage Call(const QString& method, const QVariantList& args = {}, const QString& interface = kPlayer)
    {
        QDBusMessage message =
            QDBusMessage::createMethodCall("org.mpris.MediaPlayer2.nuv", "/org/mpris/MediaPlayer2", interface, method);
        message.setArguments(args);
        // The window answers from this same thread, so a blocking call would wait for a reply that
        // could not be sent. Waiting with qWaitFor keeps the event loop running.
        QDBusPendingCall pending = client.asyncCall(message);
        EXPECT_TRUE(QTest::qWaitFor([&] { return pending.isFinished(); }, kWaitMs)) << "no answer";
        return pending.reply();
    }

    QVariantMap Metadata()
    {
        const QDBusMessage reply =
            Call("Get", {QString(kPlayer), QString("Metadata")}, "org.freedesktop.DBus.Properties");
        return qdbus_cast<QVariantMap>(reply.arguments().value(0).value<QDBusVariant>().variant());
    }

    // Play, Pause and Stop as the window shows them.
    std::string Buttons() const
    {
        // One character per button, in a fixed order: "-PS" means Play disabled, Pause and Stop
        // enabled. Play and Pause both show as P, so only the place tells them apart.
        std::string shown;
        for (const char* name : {"playButton", "pauseButton", "stopButton"})
            shown += control<QToolButton>(*window, name)->isEnabled() ? char(std::toupper(name[0])) : '-';
        return shown;
    }

    static constexpr auto kPlayer = "org.mpris.MediaPlayer2.Player";
    PrivateBus bus;
    // QDBusConnection has no default constructor. This unconnected one is replaced in SetUp before
    // anything uses it.
    QDBusConnection client{QString()};
    SeekLog seeks;
    TaskbarLog taskbar;
};

// An episode sent with no length: its length is estimated from what has been read, and grows as
// more arrives. The clock, the bar and the media panel follow it.
TEST_F(PlaybackOnTheBus, TheLengthFollowsAnEstimateThatChangesAfterTheOpen)
{
    server.setBody("/audio/2.wav", tools::silentMp3({{300, 128}}), "audio/mpeg");
    server.misbehave("/audio/2.wav", {.noContentLength = true, .bytesPerSecond = 64'000, .noRanges = true});
    PropertiesLog changes;
    ASSERT_TRUE(client.connect("org.mpris.MediaPlayer2.nuv", "/org/mpris/MediaPlayer2",
                               "org.freedesktop.DBus.Properties", "PropertiesChanged", &changes,
                               SLOT(onChanged(QString, QVariantMap, QStringList))));
    ASSERT_EQ(Select(kFive), QStringList());
    const int atSelect = seekBar->maximum();
    press("playButton");

    ASSERT_TRUE(QTest::qWaitFor([&] { return seekBar->maximum() > atSelect + 3000; }, kWaitMs)) << seekBar->maximum();
    EXPECT_EQ(seekBar->maximum(), player->length());
    EXPECT_EQ(lengthLabel->text(), QString::fromStdString(clockText(player->length())));
    const qlonglong told = Metadata().value("mpris:length").toLongLong();
    EXPECT_GT(told, qlonglong(atSelect + 3000) * 1000) << "the panel asks and hears the new length";
    ASSERT_TRUE(QTest::qWaitFor([&] { return changes.lastLength > qlonglong(atSelect + 3000) * 1000; }, kWaitMs))
        << "and was told of it";
}

// Paused, nothing wakes to ask the player: the displays are brought up to date when the position
// moves, and stay as they are meanwhile.
TEST_F(PlaybackOnTheBus, PausedTheDisplaysChangeOnlyWhenThePositionMoves)
{
    ASSERT_EQ(Select(kLong), QStringList());
    PlayUntil(1300);
    press("pauseButton");
    QTest::qWait(300);  // the output's last buffered moment
    const qlonglong paused = BusPosition();
    // Taken after BusPosition, whose answer follows the signals already sent, so no earlier update
    // can arrive late and be counted as a new one.
    const std::size_t updates = taskbar.progress.size();
    EXPECT_EQ(seekBar->value(), player->position());
    EXPECT_EQ(paused, player->position());

    QTest::qWait(2500);  // more than two of the clock's seconds
    EXPECT_EQ(BusPosition(), paused);
    EXPECT_EQ(taskbar.progress.size(), updates) << "no taskbar update while paused";
    EXPECT_FALSE(ticker->isActive());

    // The position is in microseconds: 200,000,000 is 200 seconds. The track id has to be that of
    // the open episode, because MPRIS ignores a request for another track.
    Call("SetPosition", {Metadata().value("mpris:trackid"), qlonglong(200'000'000)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !seeks.positions.empty(); }, kWaitMs));
    QTest::qWait(300);
    const qlonglong moved = BusPosition();
    EXPECT_NEAR(moved, 200'000, 1000);
    EXPECT_EQ(seekBar->value(), moved);
    EXPECT_EQ(elapsedLabel->text().toStdString(), clockText(static_cast<int>(moved)));
    ASSERT_EQ(taskbar.progress.size(), updates + 1) << "one taskbar update for the seek";
    // The taskbar gets a fraction of the length, here about 200,000 / 455,000 = 0.44.
    EXPECT_DOUBLE_EQ(taskbar.progress.back(), double(moved) / 455'000);

    QTest::qWait(2500);
    EXPECT_EQ(taskbar.progress.size(), updates + 1);
    EXPECT_EQ(BusPosition(), moved);
    EXPECT_EQ(player->state(), PlayerEngine::State::Paused);
}

TEST_F(PlaybackOnTheBus, TheWindowFollowsTheBusAndTheBusTheWindow)
{
    ASSERT_EQ(Select(kLong), QStringList());
    const QVariantMap metadata = Metadata();
    EXPECT_EQ(metadata.value("xesam:title"), QVariant("Long one"));
    EXPECT_EQ(metadata.value("xesam:album"), QVariant("T")) << "the feed's channel names the podcast";
    EXPECT_EQ(metadata.value("xesam:artist"), QVariant(QStringList{"T"}));
    EXPECT_FALSE(metadata.contains("mpris:artUrl")) << "the feed has no cover";
    EXPECT_EQ(Buttons(), "P--");

    Call("Play");
    EXPECT_EQ(Buttons(), "-PS");
    Call("SetPosition", {metadata.value("mpris:trackid"), qlonglong(100'000'000)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !seeks.positions.empty(); }, kWaitMs));
    Tick();
    EXPECT_NEAR(seekBar->value(), 100'000, 1000);
    // The episode keeps playing, so any second from 00:01:40 to 00:01:49 is accepted.
    EXPECT_TRUE(elapsedLabel->text().startsWith("00:01:4")) << elapsedLabel->text().toStdString();
    Call("Pause");
    EXPECT_EQ(Buttons(), "P-S");
    Call("Stop");
    EXPECT_EQ(Buttons(), "P--");

    press("playButton");
    Click(200);
    // The log still holds the jump to 100 seconds made over the bus, so the last entry is compared
    // with the clicked place, after conversion from microseconds.
    const auto heardTheClick = [&] {
        return !seeks.positions.empty() && std::abs(seeks.positions.back() / 1000 - 200'000) < 1000;
    };
    EXPECT_TRUE(QTest::qWaitFor(heardTheClick, kWaitMs)) << "a click on the seek bar is a jump the bus hears of";
}

TEST_F(PlaybackOnTheBus, ThePlayerIsLoadedByTheFirstSelectWhileTheMediaControlsArePresentFromTheStart)
{
    // Once the library is mapped, its absence can no longer be observed, so the test has nothing
    // to prove in such a process.
    if (playerLoadedBefore)
        GTEST_SKIP() << "an earlier test in this process loaded the player";
    EXPECT_FALSE(libraryLoaded("libmpv.so")) << "the window is up with the feed listed";
    // Status and metadata are both asked for before the second look at the mapped libraries, so
    // that look covers the answers too.
    const QDBusMessage status =
        Call("Get", {QString(kPlayer), QString("PlaybackStatus")}, "org.freedesktop.DBus.Properties");
    EXPECT_EQ(status.arguments().value(0).value<QDBusVariant>().variant(), QVariant("Stopped"));
    EXPECT_EQ(Metadata(), QVariantMap()) << "nothing is open";
    EXPECT_EQ(Buttons(), "---");
    EXPECT_FALSE(libraryLoaded("libmpv.so")) << "the media controls asked the player without loading it";

    ASSERT_EQ(Select(kFive), QStringList());
    EXPECT_TRUE(libraryLoaded("libmpv.so"));
    EXPECT_EQ(Metadata().value("xesam:title"), QVariant("Five seconds"));
}

TEST_F(PlaybackOnTheBus, RaiseBringsTheWindowToTheFront)
{
    window->show();
    QWidget other;
    other.show();
    other.activateWindow();
    // The other window has to be active first; otherwise the final check could pass without Raise
    // having done anything.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));

    Call("Raise", {}, "org.mpris.MediaPlayer2");

    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
}

}  // namespace

#include "playback_test.moc"
