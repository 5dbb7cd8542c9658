// SPDX-License-Identifier: GPL-3.0-or-later

#include "FeedServer.h"
#include "platform/player/PlayerEngine.h"
#include "support/Controls.h"
#include "support/DialogScript.h"
#include "support/DrippingServer.h"
#include "support/QtPrinting.h"
#include "ui/MainWindow.h"

#include <gtest/gtest.h>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>

using namespace nuv;
using std::chrono::milliseconds;

namespace {

std::string Feed(int items, const std::string& enclosureBase)
{
    std::string xml = "<?xml version='1.0'?>\n<rss version='2.0'><channel><title>T</title>\n";
    for (int i = 0; i < items; ++i)
        xml += "<item><title>Episode " + std::to_string(i) + "</title><enclosure url='" + enclosureBase + "/audio/" +
               std::to_string(i % 2 + 1) + ".wav'/></item>\n";
    return xml + "</channel></rss>\n";
}

// A screen reader's press, as it arrives over the accessibility bus: not user input, so a window
// that waits without input still receives it.
void PressLikeAScreenReader(QPushButton* button)
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
    ASSERT_TRUE(accessible && accessible->actionInterface());
    accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
}

// Calls `act` every few milliseconds while the test runs, as the event loop allows.
class Watcher {
public:
    explicit Watcher(std::function<void()> act)
    {
        QObject::connect(&timer_, &QTimer::timeout, std::move(act));
        timer_.start(10);
    }

private:
    QTimer timer_;
};

class Waiting : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.start();
        server.setBody("/rss/1.xml", Feed(4, server.baseUrl()));
        window = std::make_unique<MainWindow>(Settings());
        reload = control<QPushButton>(*window, "reloadButton");
        select = control<QPushButton>(*window, "selectButton");
        download = control<QPushButton>(*window, "downloadButton");
        window->show();
    }

    MainSettings Settings() const
    {
        MainSettings settings;
        settings.feedUrl = QString::fromStdString(server.feedUrl());
        settings.audioOutput = "null";
        // One-second windows for the rate rule, so that a drip is given up quickly.
        settings.timeouts = {.connect = milliseconds(2000), .stall = milliseconds(1000)};
        return settings;
    }

    int requests(const std::string& method, const std::string& path = {}) const
    {
        int count = 0;
        for (const auto& request : server.requests())
            count += request.method == method && (path.empty() || request.path == path);
        return count;
    }

    QStringList Titles() const
    {
        QStringList titles;
        auto* list = control<QComboBox>(*window, "episodeList");
        for (int i = 0; i < list->count(); ++i)
            titles << list->itemText(i);
        return titles;
    }

    // A feed of `items` entries, paced so that loading it keeps the window waiting for a while.
    void ServeSlowFeed(int items, std::uint64_t bytesPerSecond)
    {
        server.setBody("/rss/1.xml", Feed(items, server.baseUrl()));
        server.misbehave("/rss/1.xml", {.bytesPerSecond = bytesPerSecond});
    }

    tools::FeedServer server;
    std::unique_ptr<MainWindow> window;
    QPushButton* reload = nullptr;
    QPushButton* select = nullptr;
    QPushButton* download = nullptr;
};

// While a slow feed arrives, timers keep firing, the wait cursor shows, and the window repaints.
TEST_F(Waiting, TheWindowStaysAliveWhileAFeedLoads)
{
    ServeSlowFeed(30, 1024);
    int ticks = 0;
    int withWaitCursor = 0;
    const Watcher watcher([&] {
        ++ticks;
        const QCursor* cursor = QGuiApplication::overrideCursor();
        withWaitCursor += cursor && cursor->shape() == Qt::WaitCursor;
        window->update();
    });
    DialogScript dialogs;
    dialogs.press(QMessageBox::Ok);

    reload->click();

    EXPECT_EQ(dialogs.texts(), QStringList());
    EXPECT_EQ(Titles().size(), 30) << "a feed at 1 KB/s still loads";
    EXPECT_GT(withWaitCursor, 0) << ticks << " ticks during the load";
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the cursor is back after the wait";
}

// A feed dripping a few bytes a second and a probe whose answer never ends both give up with
// their usual messages, and the list stays as it was.
TEST_F(Waiting, DrippingServersEndTheFeedLoadAndTheProbeWithTheirMessages)
{
    const QStringList before = Titles();
    server.misbehave("/rss/1.xml", {.bytesPerSecond = 3});
    {
        DialogScript dialogs;
        dialogs.press(QMessageBox::Ok).press(QMessageBox::Ok);
        reload->click();
        ASSERT_EQ(dialogs.seen().size(), 1u);
        EXPECT_EQ(dialogs.seen()[0].caption, "NUV");
        EXPECT_TRUE(dialogs.seen()[0].text.contains("Operation too slow")) << dialogs.seen()[0].text.toStdString();
        EXPECT_EQ(Titles(), before);
    }

    DrippingServer enclosureHost(3);
    server.behave("/rss/1.xml");
    server.setBody("/rss/1.xml", Feed(1, enclosureHost.baseUrl()));
    DialogScript dialogs;
    dialogs.press(QMessageBox::Ok).press(QMessageBox::Ok).press(QMessageBox::Ok);
    reload->click();
    select->click();
    ASSERT_EQ(dialogs.texts().size(), 1) << dialogs.texts().join(" | ").toStdString();
    EXPECT_TRUE(dialogs.texts()[0].startsWith("It doesn't connect internet or target file is not exits.\n\n" +
                                              QString::fromStdString(enclosureHost.baseUrl()) + "/audio/1.wav\r\r"))
        << dialogs.texts()[0].toStdString();
}

// A screen reader can press a button while a handler waits. The press reaches the button, but no
// handler starts inside the wait: no second fetch, no probe, no question. Closing is not taken up
// either. Once the wait is over, the same press works.
// A screen reader's press and the close button during the wait start nothing inside it; they are
// held, and taken up after it as a click would be: Reload reloads, the close asks "Exit?".
TEST_F(Waiting, PressesDuringAFeedLoadActAfterIt)
{
    ServeSlowFeed(60, 2048);
    QSignalSpy reloadPressed(reload, &QPushButton::clicked);
    bool pressed = false;
    const Watcher watcher([&] {
        if (pressed || requests("GET", "/rss/1.xml") < 2)
            return;
        pressed = true;
        PressLikeAScreenReader(reload);
        window->close();
    });
    DialogScript dialogs;
    dialogs.press(QMessageBox::No).press(QMessageBox::Ok);

    reload->click();

    EXPECT_TRUE(pressed);
    EXPECT_EQ(Titles().size(), 60);
    EXPECT_EQ(reloadPressed.count(), 2) << "the click and the screen reader's press";
    EXPECT_EQ(requests("GET", "/rss/1.xml"), 2) << "nothing started inside the wait";
    EXPECT_EQ(dialogs.texts(), QStringList());

    server.behave("/rss/1.xml");
    EXPECT_TRUE(QTest::qWaitFor([&] { return requests("GET", "/rss/1.xml") == 3; }, 10'000)) << "the held Reload";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialogs.texts().isEmpty(); }, 10'000));
    EXPECT_EQ(dialogs.texts(), QStringList{"Exit?"});
    EXPECT_TRUE(window->isVisible()) << "answered No";
}

// The same holds during the probe and during the pause after an episode opens.
TEST_F(Waiting, PressesDuringSelectActAfterIt)
{
    bool pressedInPause = false;
    const Watcher watcher([&] {
        // The caption names the episode just before the pause.
        if (pressedInPause || !window->windowTitle().endsWith(" - Episode 0"))
            return;
        pressedInPause = true;
        PressLikeAScreenReader(reload);
    });
    DialogScript dialogs;
    dialogs.press(QMessageBox::Ok);

    select->click();

    EXPECT_TRUE(pressedInPause);
    EXPECT_EQ(requests("GET", "/rss/1.xml"), 1);
    EXPECT_EQ(requests("HEAD"), 1);
    EXPECT_EQ(dialogs.texts(), QStringList());
    EXPECT_TRUE(QTest::qWaitFor([&] { return requests("GET", "/rss/1.xml") == 2; }, 10'000)) << "the held Reload";
}

TEST_F(Waiting, APressHeldThroughAProbeDoesNothingBehindItsMessage)
{
    DrippingServer enclosureHost(3);
    server.setBody("/rss/1.xml", Feed(1, enclosureHost.baseUrl()));
    {
        DialogScript dialogs;
        dialogs.press(QMessageBox::Ok);
        reload->click();
        ASSERT_EQ(dialogs.texts(), QStringList());
    }
    bool pressed = false;
    const Watcher watcher([&] {
        if (pressed || enclosureHost.connections() == 0)
            return;
        pressed = true;
        PressLikeAScreenReader(reload);
    });
    DialogScript dialogs;
    dialogs.press(QMessageBox::Ok).press(QMessageBox::Ok);

    select->click();

    EXPECT_TRUE(pressed);
    EXPECT_EQ(requests("GET", "/rss/1.xml"), 2) << "start-up and the Reload before Select";
    EXPECT_EQ(enclosureHost.connections(), 1) << "one probe";
    ASSERT_EQ(dialogs.texts().size(), 1);
    EXPECT_TRUE(dialogs.texts()[0].startsWith("It doesn't connect internet"));
    // Held through the probe, the Reload came while its message was open: behind a box it does nothing.
    QCoreApplication::processEvents();
    EXPECT_EQ(requests("GET", "/rss/1.xml"), 2);
}

}  // namespace

namespace {

// The player's buttons are actions like any other: a press of theirs during a wait acts after it,
// and behind a box it does nothing.
class PlayerPresses : public Waiting {
protected:
    QToolButton* Button(const char* name) const { return control<QToolButton>(*window, name); }
    PlayerEngine* Player() const { return control<PlayerEngine>(*window, "playerEngine"); }

    void SelectFirst()
    {
        DialogScript dialogs;
        dialogs.press(QMessageBox::Ok);
        select->click();
        ASSERT_EQ(dialogs.texts(), QStringList());
    }
};

// At the first open of the run, as at any later one.
TEST_F(PlayerPresses, PlayDuringThePauseAfterSelectPlaysAfterIt)
{
    bool pressedInPause = false;
    const Watcher watcher([&] {
        if (pressedInPause || !window->windowTitle().endsWith(" - Episode 0"))
            return;
        pressedInPause = true;
        QAccessibleInterface* play = QAccessible::queryAccessibleInterface(Button("playButton"));
        EXPECT_FALSE(play->state().disabled);
        play->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    });

    SelectFirst();

    EXPECT_TRUE(pressedInPause);
    EXPECT_NE(Player()->state(), PlayerEngine::State::Playing) << "not inside the wait";
    EXPECT_TRUE(QTest::qWaitFor([&] { return Player()->state() == PlayerEngine::State::Playing; }, 10'000));
}

// A screen reader presses Pause and Stop while "Exit?" is open; answered No, the episode plays on.
TEST_F(PlayerPresses, PressesBehindExitDoNothing)
{
    SelectFirst();
    Button("playButton")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Player()->state() == PlayerEngine::State::Playing; }, 10'000));
    QSignalSpy pauseClicked(Button("pauseButton"), &QToolButton::clicked);
    QSignalSpy stopClicked(Button("stopButton"), &QToolButton::clicked);
    QString asked;
    bool pressed = false;
    const Watcher watcher([&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        asked = box->text();
        if (!pressed) {
            pressed = true;
            for (const char* name : {"pauseButton", "stopButton"})
                QAccessible::queryAccessibleInterface(Button(name))
                    ->actionInterface()
                    ->doAction(QAccessibleActionInterface::pressAction());
        } else if (pauseClicked.count() >= 1 && stopClicked.count() >= 1) {
            box->button(QMessageBox::No)->click();
        }
    });

    window->close();

    EXPECT_EQ(asked, "Exit?");
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(Player()->state(), PlayerEngine::State::Playing);
}

}  // namespace
