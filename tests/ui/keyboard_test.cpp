// SPDX-License-Identifier: GPL-3.0-or-later

#include "FeedServer.h"
#include "platform/player/PlayerEngine.h"
#include "support/Controls.h"
#include "support/DialogScript.h"
#include "support/QtPrinting.h"
#include "ui/DownloadWindow.h"
#include "ui/FeedTextView.h"
#include "ui/MainWindow.h"

#include <gtest/gtest.h>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleValueInterface>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <functional>

using namespace nuv;
using State = PlayerEngine::State;

namespace {

// Upper bound for the two waits in the download test. Both return as soon as their condition
// holds, so a passing run does not spend this long.
constexpr int kWaitMs = 15'000;
// Positions in the drop-down, which follow the order of the episodes given to the fixture's
// server: kFive is entry 0, kLong entry 1. Reordering that list without this enum would open the
// wrong episode.
enum Entry { kFive, kLong };
// The page the link is expected to open with the settings made in SetUp: the homepage, "/search/"
// and the search term. It has to change together with those settings.
const QString kSearchPage = "https://nuv.example.org/search/NUV";

// What a screen reader is given for a control.
QAccessibleInterface* Accessible(QObject* control)
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
    // Throwing ends the test with the control's name in the failure, where a null pointer would
    // crash in the caller's next call.
    if (!accessible)
        throw std::logic_error("no accessible interface for " + control->objectName().toStdString());
    return accessible;
}

// A screen reader's press: over the accessibility bus, not as input.
void PressLikeAScreenReader(QObject* control)
{
    // The action goes straight to the control's accessibility interface. No key or mouse event is
    // sent, so neither the focus nor the active window decides where it lands. On a push button
    // the click follows a moment later, not before this returns.
    Accessible(control)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
}

// Catches what the window asks the desktop to open, so that no browser starts.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // The handler is registered for the whole process and calls the slot by its name, which is why
    // this class needs Q_OBJECT and the .moc include at the end. The destructor has to unregister
    // it, or Qt would keep a pointer to a destroyed object.
    UrlCatcher() { QDesktopServices::setUrlHandler("https", this, "open"); }
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler("https"); }
    QStringList opened;

public slots:
    void open(const QUrl& url) { opened << url.toString(); }
};

// Runs a main window against a local feed server with two episodes and drives it by keys and
// accessibility calls. Each test gets a fresh server and window. SetUp leaves the window active
// with the focus on the drop-down and nothing open; Select opens an episode, and Click works the
// player's buttons from there. Results are read from the player, the focused control's name and
// the requests the server has recorded.
class Keyboard : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The server has to run before the window is built, since the window's constructor already
        // loads the feed.
        server.start();
        MainSettings settings;
        settings.feedUrl = QString::fromStdString(server.feedUrl());
        settings.homepage = "https://nuv.example.org";
        settings.homepageSearch = "NUV";
        settings.audioOutput = "null";
        settings.timeouts = {std::chrono::milliseconds(2000), std::chrono::milliseconds(2000)};
        window = std::make_unique<MainWindow>(settings);
        // These pointers are looked up by object name and belong to the window, so they are valid
        // only while it lives.
        episodeList = control<QComboBox>(*window, "episodeList");
        player = control<PlayerEngine>(*window, "playerEngine");
        seekBar = control<QProgressBar>(*window, "seekBar");
        window->show();
        window->activateWindow();
        // Keyboard focus exists only in an active window. A fatal failure here in SetUp also keeps
        // the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        EXPECT_EQ(Focused(), "episodeList") << "the window opens with the focus on the list";
        episodeList->setFocus(Qt::TabFocusReason);
    }

    // A key as the keyboard sends it: to the focused control of the active window.
    static void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // With no control focused the key goes to the window itself, so that window-wide shortcuts
        // still have a target. The assertion below leaves only this helper; the calling test
        // carries on after it.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, key, modifiers);
    }

    // A desktop's window manager gives the window its activation back once a box has closed; the
    // offscreen platform does not.
    void BackFromABox()
    {
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // Gives a readable placeholder when nothing has the focus, so that a failed comparison says so
    // and no null pointer is followed.
    static QString Focused()
    {
        const QWidget* focused = QApplication::focusWidget();
        return focused ? focused->objectName() : "(nothing)";
    }

    // The controls Tab (or Shift+Tab) visits from the drop-down until it is back there. Each
    // must lie inside the window, be shown and enabled.
    QStringList TabTour(Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // The tour always starts from the drop-down, whatever had the focus before. The start
        // itself is not recorded, so a complete tour lists "episodeList" once, at its end.
        episodeList->setFocus(Qt::TabFocusReason);
        QStringList tour;
        // The limit of 20 steps ends a tour that never comes back to the drop-down. The check for
        // an empty list has to come first, because back() needs at least one element.
        for (int step = 0; step < 20 && (tour.isEmpty() || tour.back() != "episodeList"); ++step) {
            Key(Qt::Key_Tab, modifiers);
            const QWidget* focused = QApplication::focusWidget();
            if (!focused) {
                tour << "(nothing)";
                break;
            }
            tour << focused->objectName();
            // The control's rectangle is converted to window coordinates and must fit in whole. A
            // control below the window's lower edge would fail here even though Qt may count it as
            // visible.
            const QRect inWindow(focused->mapTo(window.get(), QPoint(0, 0)), focused->size());
            EXPECT_TRUE(window->rect().contains(inWindow)) << tour.back().toStdString() << " lies outside";
            EXPECT_TRUE(focused->isVisible() && focused->isEnabled()) << tour.back().toStdString();
        }
        return tour;
    }

    // Chooses an entry and presses Select; no message box may come.
    void Select(int entry)
    {
        // The scripted OK is there only for a box that should not come: it would be answered
        // instead of blocking the click forever, and the check on the texts would then report it.
        DialogScript dialogs;
        dialogs.press(QMessageBox::Ok);
        episodeList->setCurrentIndex(entry);
        control<QPushButton>(*window, "selectButton")->click();
        ASSERT_EQ(dialogs.texts(), QStringList());
        // The click has opened the episode by the time it returns, so callers can use the player
        // at once. Opening does not start playback.
        ASSERT_EQ(player->state(), State::Stopped);
    }

    // For the player's play, pause and stop buttons, which are tool buttons. Reload, Select and
    // Download are push buttons and are looked up as such.
    void Click(const char* button) { control<QToolButton>(*window, button)->click(); }

    // Counts the recorded requests with this method; an empty path matches every path. The count
    // covers all requests since the server started or its record was last cleared, so tests
    // compare it with an earlier count or clear the record first.
    int Requests(const std::string& method, const std::string& path = {}) const
    {
        int count = 0;
        for (const auto& request : server.requests())
            count += request.method == method && (path.empty() || request.path == path);
        return count;
    }

    // The third number is the length in seconds: 455 shows up as a maximum of 455'000 ms on the
    // seek bar. The server is declared before the window so that it is destroyed after it.
    tools::FeedServer server{{{"Five seconds", 2, 5, 8000}, {"Long one", 3, 455, 2000}}};
    std::unique_ptr<MainWindow> window;
    QComboBox* episodeList = nullptr;
    PlayerEngine* player = nullptr;
    QProgressBar* seekBar = nullptr;
};

// Tab reaches every visible control that can act now, in order, and comes round; Shift+Tab goes
// the other way. Nothing invisible is ever reached, and each stop is marked as focused.
TEST_F(Keyboard, TabVisitsEveryControlThatCanActAndComesRound)
{
    // The cases build on each other and their order matters: the second opens an episode in the
    // window the first left empty, and the third plays that same episode.
    const struct {
        const char* when;
        std::function<void()> reach;
        QStringList tour;
    } cases[] = {
        {"nothing open", [] {}, {"reloadButton", "selectButton", "downloadButton", "homepageLink", "episodeList"}},
        {"an episode open",
         [this] { Select(kFive); },
         {"reloadButton", "selectButton", "downloadButton", "playButton", "seekBar", "homepageLink", "episodeList"}},
        {"playing",
         [this] { Click("playButton"); },
         {"reloadButton", "selectButton", "downloadButton", "pauseButton", "stopButton", "seekBar", "homepageLink",
          "episodeList"}},
    };
    for (const auto& [when, reach, tour] : cases) {
        SCOPED_TRACE(when);
        reach();
        EXPECT_EQ(TabTour(), tour);
        // The way back is derived from the way forward. {reload, select, download, link, list}
        // reversed is {list, link, download, select, reload}; moving the list from the front to
        // the end gives {link, download, select, reload, list}, since a tour ends on the drop-down
        // but does not record its start.
        QStringList back = tour;
        std::reverse(back.begin(), back.end());
        back.removeFirst();
        back << "episodeList";
        EXPECT_EQ(TabTour(Qt::ShiftModifier), back);
    }

    // Each stop looks different with the focus than without it.
    for (const QString& name : TabTour()) {
        SCOPED_TRACE(name.toStdString());
        auto* stop = control<QWidget>(*window, name.toLatin1().constData());
        stop->setFocus(Qt::TabFocusReason);
        // The picture with the focus is taken first. Then the focus has to go to some other
        // control, which is the drop-down, or the Reload button when the drop-down itself is being
        // looked at.
        const QImage focused = stop->grab().toImage();
        (stop == episodeList ? control<QWidget>(*window, "reloadButton") : episodeList)->setFocus(Qt::TabFocusReason);
        EXPECT_NE(stop->grab().toImage(), focused) << "no mark of the focus";
    }
}

TEST_F(Keyboard, KeysAloneChooseOpenPlayPauseAndSeek)
{
    // The list opens on its first entry, so one Down reaches the second.
    Key(Qt::Key_Down);
    EXPECT_EQ(episodeList->currentText(), "Long one");
    Key(Qt::Key_Tab);
    Key(Qt::Key_Tab);
    ASSERT_EQ(Focused(), "selectButton");
    {
        // The script lives only in this block, so it covers the Select press and nothing after it.
        DialogScript dialogs;
        dialogs.press(QMessageBox::Ok);
        Key(Qt::Key_Space);
        ASSERT_EQ(dialogs.texts(), QStringList());
    }
    ASSERT_EQ(player->state(), State::Stopped);
    EXPECT_TRUE(window->windowTitle().endsWith(" - Long one"));

    // Download is passed on the way: the first Tab leaves Select for it, the second reaches the
    // play button, which is a stop only now that an episode is open.
    Key(Qt::Key_Tab);
    Key(Qt::Key_Tab);
    ASSERT_EQ(Focused(), "playButton");
    Key(Qt::Key_Space);
    EXPECT_EQ(player->state(), State::Playing);
    // The play button is no longer a Tab stop while playing, so the focus has to move to its
    // counterpart. Otherwise the next Space would not reach the pause button.
    EXPECT_EQ(Focused(), "pauseButton") << "Space again undoes it";
    Key(Qt::Key_Space);
    EXPECT_EQ(player->state(), State::Paused);
    EXPECT_EQ(Focused(), "playButton");

    // While paused, the stop button lies between the play button and the seek bar, hence two Tabs.
    Key(Qt::Key_Tab);
    Key(Qt::Key_Tab);
    ASSERT_EQ(Focused(), "seekBar");
    // Each jump starts where the one before it ended, so the order of the rows is part of the
    // test. Right and Left move by 5 s, PageUp and PageDown by 30 s: 5'000 + 30'000 = 35'000, then
    // 30'000, then 0. The next Left stays at 0 instead of going negative.
    const std::pair<Qt::Key, int> jumps[] = {
        {Qt::Key_Home, 0},     {Qt::Key_Right, 5'000}, {Qt::Key_PageUp, 35'000}, {Qt::Key_Left, 30'000},
        {Qt::Key_PageDown, 0}, {Qt::Key_Left, 0},      {Qt::Key_Right, 5'000},   {Qt::Key_Home, 0},
    };
    for (const auto& [key, position] : jumps) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        Key(key);
        // A seek may land slightly beside the requested time, so 50 ms of difference is accepted.
        // The player is paused, so the position does not run on between the key and the check.
        EXPECT_NEAR(player->position(), position, 50);
        EXPECT_NEAR(seekBar->value(), position, 50) << "the bar follows at once";
        EXPECT_EQ(player->state(), State::Paused);
    }

    // Space on the seek bar, which has no use for it, plays and pauses.
    Key(Qt::Key_Space);
    EXPECT_EQ(player->state(), State::Playing);
    const int before = player->position();
    Key(Qt::Key_PageUp);
    // Playback runs on while the test looks, so only a lower bound can be checked here.
    EXPECT_GE(player->position(), before + 30'000);
    EXPECT_EQ(player->state(), State::Playing);
    Key(Qt::Key_Space);
    EXPECT_EQ(player->state(), State::Paused);
    EXPECT_EQ(Focused(), "seekBar");
}

TEST_F(Keyboard, AScreenReaderReadsAndSetsThePosition)
{
    QAccessibleInterface* bar = Accessible(seekBar);
    ASSERT_NE(bar->valueInterface(), nullptr);
    EXPECT_EQ(bar->role(), QAccessible::Slider);
    EXPECT_EQ(bar->text(QAccessible::Name), "Position");
    EXPECT_FALSE(bar->state().focusable) << "nothing open";
    // With no episode open, setting a value has to be ignored: the player stays closed and the bar
    // stays at 0.
    bar->valueInterface()->setCurrentValue(3'000);
    EXPECT_EQ(player->state(), State::Closed);
    EXPECT_EQ(bar->valueInterface()->currentValue().toInt(), 0);

    Select(kLong);
    EXPECT_TRUE(bar->state().focusable);
    EXPECT_EQ(bar->valueInterface()->minimumValue().toInt(), 0);
    EXPECT_EQ(bar->valueInterface()->maximumValue().toInt(), 455'000);
    bar->valueInterface()->setCurrentValue(100'000);
    EXPECT_EQ(player->position(), 0) << "stopped, as a click on the bar, it does nothing";

    // Playing and pausing at once leaves the player paused near the start, a state in which the
    // bar accepts a new position, unlike the stopped state above.
    Click("playButton");
    Click("pauseButton");
    bar->valueInterface()->setCurrentValue(120'000);
    EXPECT_EQ(player->state(), State::Paused);
    EXPECT_NEAR(player->position(), 120'000, 50);
    EXPECT_NEAR(bar->valueInterface()->currentValue().toInt(), 120'000, 50);

    Click("playButton");
    // This jump goes backwards, from 120'000 to 60'000, while playing. The lower bound allows for
    // playback running on; the upper bound shows that the position really went back.
    bar->valueInterface()->setCurrentValue(60'000);
    EXPECT_EQ(player->state(), State::Playing);
    EXPECT_GE(player->position(), 60'000);
    EXPECT_LT(player->position(), 120'000);
}

// Every control a screen reader meets says what it is.
TEST_F(Keyboard, ControlsAreNamedForScreenReaders)
{
    const struct {
        const char* control;
        QAccessible::Role role;
        QString name;
    } expected[] = {
        {"reloadButton", QAccessible::Button, "Reload"},
        {"selectButton", QAccessible::Button, "Select"},
        {"downloadButton", QAccessible::Button, "Download"},
        {"player", QAccessible::Grouping, "Player"},
        {"playButton", QAccessible::Button, "Play"},
        {"pauseButton", QAccessible::Button, "Pause"},
        {"stopButton", QAccessible::Button, "Stop"},
        {"seekBar", QAccessible::Slider, "Position"},
        {"homepageLink", QAccessible::Link, "https://nuv.example.org"},
    };
    for (const auto& [name, role, text] : expected) {
        // The lookup takes any widget type and also finds controls that are not shown: with
        // nothing open Tab meets no button of the player, yet their names are checked here as
        // well.
        QAccessibleInterface* accessible = Accessible(control<QWidget>(*window, name));
        EXPECT_EQ(accessible->role(), role) << name;
        EXPECT_EQ(accessible->text(QAccessible::Name), text) << name;
    }
}

// The window is a frame of the controls one can see: the clocks are read by what they count, the
// time being their value, and the diagnostic view out of sight is out of the tree, text and all.
TEST_F(Keyboard, ScreenReadersMeetAFrameWithTheClocksAndNothingHidden)
{
    QAccessibleInterface* frame = Accessible(window.get());
    EXPECT_EQ(frame->role(), QAccessible::Window);
    EXPECT_EQ(frame->text(QAccessible::Name), window->windowTitle());

    QStringList children;
    for (int i = 0; i < frame->childCount(); ++i) {
        QAccessibleInterface* child = frame->child(i);
        ASSERT_NE(child, nullptr);
        // child() and indexOfChild() have to agree with each other, and each child has to name the
        // window as its parent, so that walking down the tree and back up leads to the same place.
        EXPECT_EQ(frame->indexOfChild(child), i);
        EXPECT_EQ(child->parent()->object(), window.get());
        children << child->object()->objectName();
    }
    EXPECT_TRUE(children.contains("elapsedLabel") && children.contains("seekBar")) << children.join(' ').toStdString();
    EXPECT_FALSE(children.contains("feedText")) << children.join(' ').toStdString();
    // The hidden view still has an accessibility interface when asked for directly. What counts is
    // that the frame does not list it as a child, which -1 says.
    EXPECT_EQ(frame->indexOfChild(Accessible(control<QWidget>(*window, "feedText"))), -1);
    EXPECT_FALSE(control<FeedTextView>(*window, "feedText")->text().isEmpty()) << "the view keeps the feed's lines";

    const std::pair<const char*, QString> clocks[] = {{"elapsedLabel", "Elapsed"}, {"lengthLabel", "Length"}};
    for (const auto& [name, spoken] : clocks) {
        auto* clock = control<QLabel>(*window, name);
        QAccessibleInterface* accessible = Accessible(clock);
        EXPECT_EQ(accessible->role(), QAccessible::StaticText) << name;
        EXPECT_EQ(accessible->text(QAccessible::Name), spoken) << name;
        EXPECT_EQ(accessible->text(QAccessible::Value), "00:00:00") << name;
        // Setting the label's text directly shows that the value follows the label while the name
        // stays fixed: "Elapsed" remains "Elapsed" while the value goes from 00:00:00 to 01:02:03.
        clock->setText("01:02:03");
        EXPECT_EQ(accessible->text(QAccessible::Name), spoken) << name;
        EXPECT_EQ(accessible->text(QAccessible::Value), "01:02:03") << name;
        ASSERT_NE(accessible->textInterface(), nullptr) << name;
        EXPECT_EQ(accessible->textInterface()->text(0, accessible->textInterface()->characterCount()), "01:02:03");
    }
}

// The link opens its page at once from the keyboard, from a screen reader and from a click; the
// first Tab onto it is enough.
TEST_F(Keyboard, TheLinkOpensWithReturnSpaceOrAScreenReadersPress)
{
    UrlCatcher urls;
    auto* link = control<QLabel>(*window, "homepageLink");
    EXPECT_TRUE(Accessible(link)->state().focusable);
    // With nothing open the link is the next stop after Download, so a single Tab has to land on
    // it.
    control<QPushButton>(*window, "downloadButton")->setFocus(Qt::TabFocusReason);
    Key(Qt::Key_Tab);
    ASSERT_EQ(Focused(), "homepageLink");

    Key(Qt::Key_Return);
    // Checked before the other ways are tried, because the total at the end could not show that
    // the very first key press was enough.
    EXPECT_EQ(urls.opened.size(), 1);
    // The keypad's Enter is a key of its own in Qt, separate from Return, so it needs its own
    // press.
    Key(Qt::Key_Enter, Qt::KeypadModifier);
    Key(Qt::Key_Space);
    PressLikeAScreenReader(link);
    QTest::mouseClick(link, Qt::LeftButton);
    // One opening each for Return, Enter, Space, the screen reader's press and the click makes
    // five, all of the same page.
    EXPECT_EQ(urls.opened, QStringList(5, kSearchPage));
    EXPECT_EQ(Focused(), "homepageLink");
}

TEST_F(Keyboard, WindowKeysReloadDownloadAndAskToExit)
{
    // The window has already loaded the feed while being built, so the two reloads are counted
    // from here and not from zero.
    const int feedLoads = Requests("GET", "/rss/1.xml");
    {
        DialogScript quiet;
        quiet.press(QMessageBox::Ok);  // a box that must not come cannot hang the test
        Key(Qt::Key_F5);
        Key(Qt::Key_R, Qt::ControlModifier);
        EXPECT_EQ(Requests("GET", "/rss/1.xml"), feedLoads + 2);
        EXPECT_EQ(quiet.texts(), QStringList());
    }

    {
        DialogScript dialogs;
        // An empty name is what a file dialog returns when it is cancelled, so the flow stops
        // after the check and no download window comes up.
        dialogs.chooseFile({});
        Key(Qt::Key_S, Qt::ControlModifier);
        EXPECT_EQ(Requests("HEAD"), 1) << "the episode is checked, as the button does";
        EXPECT_EQ(dialogs.seen().size(), 1u) << "then the file dialog asks where";
        EXPECT_EQ(dialogs.pending(), 0);
    }
    BackFromABox();

    DialogScript dialogs;
    // The answers are queued before the key is sent, because the box blocks the key click until it
    // is answered. No keeps the window open, and Yes to the second question closes it.
    dialogs.press(QMessageBox::No).press(QMessageBox::Yes);
    Key(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(window->isVisible());
    BackFromABox();
    Key(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(dialogs.texts(), (QStringList{"Exit?", "Exit?"}));
}

// While a box or the file dialog waits for an answer, nothing the window offers starts behind
// it: not a screen reader's press, not a shortcut, not a key, not a seek. The box's own buttons
// still answer it.
TEST_F(Keyboard, NothingStartsBehindAnOpenBox)
{
    // Paused close to the start is a state in which a stray seek, play or stop would show up in
    // the player's state or position.
    Select(kLong);
    Click("playButton");
    Click("pauseButton");
    UrlCatcher urls;

    // Each row opens a box, and its open function returns only once that box is closed. The
    // message row comes last because it clears the selection, while the file dialog row relies on
    // an episode being chosen.
    const struct {
        const char* box;
        std::function<void()> open;
        std::function<void(DialogScript&)> answer;
        int heads;  // the probe the opening flow itself made
    } boxes[] = {
        {"Exit?", [this] { window->close(); }, [](DialogScript& d) { d.press(QMessageBox::No); }, 0},
        {"the file dialog", [this] { control<QPushButton>(*window, "downloadButton")->click(); },
         [](DialogScript& d) { d.chooseFile({}); }, 1},
        {"a message",
         [this] {
             episodeList->setCurrentIndex(-1);
             control<QPushButton>(*window, "selectButton")->click();
         },
         [](DialogScript& d) { d.press(QMessageBox::Ok); }, 0},
    };
    for (const auto& [box, open, answer, heads] : boxes) {
        SCOPED_TRACE(box);
        server.clearRequests();
        // The script starts without an answer, so the box stays open until the watcher queues one.
        // That leaves time to try everything behind it.
        DialogScript dialogs;
        QWidget* opened = nullptr;
        QStringList behindTheBox;  // boxes that an action opened behind it
        const auto pressesLanded = [this] {
            for (const char* button : {"reloadButton", "selectButton", "downloadButton"}) {
                if (control<QPushButton>(*window, button)->isDown())
                    return false;  // a screen reader's press animates the click: it lands a moment later
            }
            return true;
        };
        // The timer keeps firing inside the box's own event loop. The first tick that sees a box
        // starts the actions behind it, later ticks turn away any other box, and once the buttons
        // are up again the original box gets its answer.
        QTimer watcher;
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            if (!opened) {
                opened = modal;
                // Pressed outside this watcher, which stays free to turn away a box opened behind.
                QTimer::singleShot(0, window.get(), [this] {
                    // Each action would leave a trace that is checked after the box closes: a
                    // request, an opened URL, another box, or a changed state or position of the
                    // player.
                    for (const char* button : {"reloadButton", "selectButton", "downloadButton"})
                        PressLikeAScreenReader(control<QPushButton>(*window, button));
                    for (QAction* action : window->findChildren<QAction*>())
                        action->trigger();
                    PressLikeAScreenReader(control<QLabel>(*window, "homepageLink"));
                    Accessible(seekBar)->valueInterface()->setCurrentValue(300'000);
                    QTest::keyClick(window.get(), Qt::Key_Space);
                });
            } else if (modal != opened) {
                // A second box is noted and rejected at once. Left open, it would keep the first
                // one from being answered and the test would hang.
                behindTheBox << modal->windowTitle();
                qobject_cast<QDialog*>(modal)->reject();
            } else if (pressesLanded() && dialogs.pending() == 0) {
                // No answer may be pending when this one is queued; otherwise each tick until the
                // box closes would add another, and a leftover could answer a later box.
                answer(dialogs);
            }
        });
        // Has to start before open(), which blocks until the watcher has had the box answered.
        watcher.start(10);

        open();

        // If no box came up, the actions were never tried and the checks below would pass without
        // meaning anything.
        ASSERT_NE(opened, nullptr);
        EXPECT_EQ(behindTheBox, QStringList());
        EXPECT_EQ(dialogs.seen().size(), 1u);
        EXPECT_EQ(Requests("GET", "/rss/1.xml"), 0) << "no Reload";
        EXPECT_EQ(Requests("HEAD"), heads) << "no Select, no Download";
        EXPECT_EQ(urls.opened, QStringList());
        EXPECT_EQ(player->state(), State::Paused);
        // The position was paused near zero, while the attempted seek asked for 300'000.
        EXPECT_LT(player->position(), 1'000) << "no seek";
        EXPECT_TRUE(window->isVisible());
    }
}

// Escape in the download window asks whether to cancel, as closing it does.
TEST(DownloadKeys, EscapeAsksToCancelAndTheWindowReadsOutItsProgress)
{
    tools::FeedServer server;
    server.start();
    // 4194304 bytes at 512 * 1024 bytes per second take 8 seconds, so the download is still
    // running when Escape is pressed.
    server.misbehave("/bytes/4194304", {.bytesPerSecond = 512 * 1024});
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    DownloadWindow download;
    // Connected before the download starts, so that no finish can be missed.
    QSignalSpy finished(&download, &DownloadWindow::finished);
    auto* bar = control<QProgressBar>(download, "progressBar");
    auto* label = control<QLabel>(download, "progressLabel");
    download.start(QString::fromStdString(server.baseUrl() + "/bytes/4194304"), folder.filePath("a.bin"), "a.bin");
    download.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&download));
    // Waits until some data has arrived, so that the value and label read below belong to a
    // transfer under way.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->value() > 0; }, kWaitMs));

    QAccessibleInterface* barSeen = Accessible(bar);
    EXPECT_EQ(barSeen->text(QAccessible::Name), "Download progress");
    EXPECT_EQ(barSeen->valueInterface()->currentValue().toInt(), bar->value());
    EXPECT_EQ(Accessible(label)->text(QAccessible::Name), label->text());
    EXPECT_TRUE(label->text().contains(" MB )")) << label->text().toStdString();

    DialogScript dialogs;
    // Yes answers the question and OK the message that follows it. Both are queued before Escape,
    // because the boxes block until answered.
    dialogs.press(QMessageBox::Yes).press(QMessageBox::Ok);
    QTest::keyClick(&download, Qt::Key_Escape);
    // wait() looks for a signal emitted after it is called, so the finish has to come through the
    // event loop and not within the key click itself.
    ASSERT_TRUE(finished.wait(kWaitMs));
    EXPECT_EQ(finished.at(0).at(0).value<TransferResult>(), TransferResult::Cancelled);
    EXPECT_EQ(dialogs.texts(), (QStringList{"Do you want to cancel download?", "Download canceled."}));
    EXPECT_FALSE(download.isVisible());
}

}  // namespace

#include "keyboard_test.moc"
