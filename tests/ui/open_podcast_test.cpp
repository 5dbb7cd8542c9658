// SPDX-License-Identifier: GPL-3.0-or-later

#include "FeedServer.h"
#include "support/Controls.h"
#include "support/DialogScript.h"
#include "support/PrivateBus.h"
#include "support/QtPrinting.h"
#include "ui/Dialogs.h"
#include "ui/MainWindow.h"
#include "ui/OpenPodcastDialog.h"

#include <gtest/gtest.h>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <memory>

using namespace nuv;

namespace {

constexpr int kWaitMs = 20'000;

std::string TwoEpisodeFeed(const std::string& first, const std::string& second)
{
    return "<rss><channel><title>Other</title>"
           "<item><title>" +
           first +
           "</title><enclosure url='http://127.0.0.1:9/1.mp3'/></item>"
           "<item><title>" +
           second +
           "</title><enclosure url='http://127.0.0.1:9/2.mp3'/></item>"
           "</channel></rss>";
}

// Answers the Open Podcast dialog: types each address in turn and presses Return, recording what
// the dialog refused and why; once none is left, cancels.
class OpenPodcastScript : public QObject {
public:
    explicit OpenPodcastScript(QStringList addresses) : addresses_(std::move(addresses))
    {
        connect(&timer_, &QTimer::timeout, this, &OpenPodcastScript::poll);
        timer_.start(10);
    }

    QString caption;
    bool focusOnTheField = false;
    QString fieldName;
    QStringList refusals;
    int dialogsSeen = 0;

private:
    void poll()
    {
        auto* dialog = qobject_cast<OpenPodcastDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        auto* field = control<QLineEdit>(*dialog, "feedAddress");
        if (dialog != current_) {
            current_ = dialog;
            ++dialogsSeen;
            caption = dialog->windowTitle();
            focusOnTheField = dialog->focusWidget() == field;
            fieldName = field->accessibleName();
        }
        if (addresses_.isEmpty()) {
            dialog->reject();
            return;
        }
        field->clear();
        QTest::keyClicks(field, addresses_.takeFirst());
        QTest::keyClick(field, Qt::Key_Return);
        // What a screen reader says with the field, which keeps the focus.
        if (dialog->isVisible())
            refusals << QAccessible::queryAccessibleInterface(field)->text(QAccessible::Description);
    }

    QStringList addresses_;
    QTimer timer_;
    OpenPodcastDialog* current_ = nullptr;
};

class OpenPodcast : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.start();
        other.start();
        other.setBody("/rss/1.xml", TwoEpisodeFeed("Elsewhere one", "Elsewhere two"));
    }

    std::unique_ptr<MainWindow> Window(const QString& feedUrl, const QString& desktopId = {})
    {
        MainSettings settings;
        settings.feedUrl = feedUrl;
        settings.homepage = "https://nuv.example.org";
        settings.homepageSearch = "NUV";
        settings.audioOutput = "null";
        settings.desktopId = desktopId;
        settings.timeouts = {std::chrono::milliseconds(2000), std::chrono::milliseconds(2000)};
        auto window = std::make_unique<MainWindow>(settings);
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        return window;
    }

    static QStringList Titles(const MainWindow& window)
    {
        const auto* list = control<QComboBox>(window, "episodeList");
        QStringList titles;
        for (int i = 0; i < list->count(); ++i)
            titles << list->itemText(i);
        return titles;
    }

    static QStringList Paths(const tools::FeedServer& s)
    {
        QStringList paths;
        for (const auto& request : s.requests())
            paths << QString::fromStdString(request.path);
        return paths;
    }

    // Ctrl+O in the window, the dialog answered by `script`.
    static void OpenWithKeys(MainWindow& window, Qt::Key key = Qt::Key_O)
    {
        // A desktop gives the window its activation back once a box has closed; offscreen does not.
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        QTest::keyClick(&window, key, Qt::ControlModifier);
    }

    QString OtherFeed() const { return QString::fromStdString(other.feedUrl()); }

    tools::FeedServer server;
    tools::FeedServer other;
};

TEST_F(OpenPodcast, WithNoFeedOfItsOwnTheWindowOpensEmptySayingHow)
{
    auto window = Window({});
    const auto* list = control<QComboBox>(*window, "episodeList");
    EXPECT_EQ(list->count(), 0);
    EXPECT_EQ(list->currentIndex(), -1);
    EXPECT_EQ(list->placeholderText(), "Open a podcast: Ctrl+O, or paste or drop its address here");
    EXPECT_TRUE(Paths(server).isEmpty());

    DialogScript dialogs;
    dialogs.press(QMessageBox::Ok).press(QMessageBox::Ok).press(QMessageBox::Ok);
    control<QPushButton>(*window, "selectButton")->click();
    control<QPushButton>(*window, "downloadButton")->click();
    control<QPushButton>(*window, "reloadButton")->click();  // there is nothing to reload
    EXPECT_EQ(dialogs.texts(), QStringList({"List is empty.", "Fail to download."}));
    EXPECT_TRUE(Paths(server).isEmpty());
}

// A podcast link is taken as the command line takes it; from then on Reload fetches that feed,
// and the hint is gone with the empty list.
TEST_F(OpenPodcast, OkListsTheFeedWhichReloadThenFetches)
{
    auto window = Window({});
    OpenPodcastScript script(
        {QString::fromStdString("itpc://127.0.0.1:" + std::to_string(other.port()) + "/rss/1.xml")});
    OpenWithKeys(*window);

    EXPECT_EQ(script.caption, "Open Podcast");
    EXPECT_EQ(script.fieldName, "Feed address");
    EXPECT_TRUE(script.focusOnTheField);
    EXPECT_EQ(script.refusals, QStringList());
    EXPECT_EQ(Titles(*window), QStringList({"Elsewhere one", "Elsewhere two"}));
    EXPECT_EQ(control<QComboBox>(*window, "episodeList")->currentIndex(), 0);
    EXPECT_EQ(control<QComboBox>(*window, "episodeList")->placeholderText(), QString());

    other.clearRequests();
    DialogScript dialogs;
    dialogs.press(QMessageBox::Ok);
    control<QPushButton>(*window, "reloadButton")->click();
    EXPECT_EQ(dialogs.texts(), QStringList());
    EXPECT_EQ(Paths(other), QStringList({"/rss/1.xml"}));
}

// Another scheme, or nothing, is refused in the dialog, which stays open for a better try; Ctrl+L
// opens it too.
TEST_F(OpenPodcast, ARefusedAddressSaysWhyAndKeepsTheDialog)
{
    auto window = Window(QString::fromStdString(server.feedUrl()));
    const QStringList before = Titles(*window);
    OpenPodcastScript script({"ftp://127.0.0.1/rss.xml", "   ", "file:///etc/hostname", "nuv.example.org/rss"});
    OpenWithKeys(*window, Qt::Key_L);

    EXPECT_EQ(script.dialogsSeen, 1);
    ASSERT_EQ(script.refusals.size(), 4);
    for (const QString& refusal : script.refusals)
        EXPECT_FALSE(refusal.isEmpty());
    EXPECT_NE(script.refusals[0], script.refusals[1]) << "an empty address is told apart";
    EXPECT_EQ(Titles(*window), before);
    EXPECT_EQ(Paths(server), QStringList({"/rss/1.xml"}));
}

// The load's failure is told as Reload tells it; the list and the feed stay, so Reload still
// fetches the old one.
TEST_F(OpenPodcast, AFailedLoadKeepsTheListAndTheFeed)
{
    auto window = Window(QString::fromStdString(server.feedUrl()));
    const QStringList before = Titles(*window);
    other.setBody("/rss/1.xml", "<rss><channel><title>No items</title></channel></rss>");
    for (const QString& address : {QString::fromStdString(other.baseUrl() + "/missing.xml"), OtherFeed()}) {
        SCOPED_TRACE(address.toStdString());
        DialogScript dialogs;
        dialogs.press(QMessageBox::Ok);
        OpenPodcastScript script({address});
        OpenWithKeys(*window);
        EXPECT_EQ(dialogs.seen().size(), 1u) << "the failure is told";
        EXPECT_EQ(dialogs.pending(), 0);
        EXPECT_EQ(Titles(*window), before);
    }
    server.clearRequests();
    other.clearRequests();
    DialogScript dialogs;
    dialogs.press(QMessageBox::Ok);
    control<QPushButton>(*window, "reloadButton")->click();
    EXPECT_EQ(Paths(server), QStringList({"/rss/1.xml"}));
    EXPECT_TRUE(Paths(other).isEmpty());
}

// The window's menu offers the same action, from the keyboard's Menu key and from a right click
// on the list.
TEST_F(OpenPodcast, TheWindowsMenuOffersIt)
{
    for (const bool byKeyboard : {true, false}) {
        SCOPED_TRACE(byKeyboard ? "Menu key" : "right click");
        auto window = Window({});
        QAction* offered = nullptr;
        QTimer watcher;
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction* action : menu->actions())
                if (action->objectName() == "openPodcastAction")
                    offered = action;
            menu->close();
        });
        watcher.start(10);
        auto* list = control<QComboBox>(*window, "episodeList");
        if (byKeyboard) {
            // The offscreen platform turns no key into the menu's event, so it is sent as the Menu key
            // sends it, to the list, which has the focus as the window opens.
            QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(5, 5), list->mapToGlobal(QPoint(5, 5)));
            QApplication::sendEvent(list, &menuKey);
        } else {
            QTest::mouseClick(window->windowHandle(), Qt::RightButton, {}, list->mapTo(window.get(), QPoint(5, 5)));
        }
        EXPECT_NE(offered, nullptr);
    }
}

// Ctrl+V opens a podcast's address from the clipboard; anything else there does nothing.
TEST_F(OpenPodcast, PasteOpensALinkAndNothingElse)
{
    auto window = Window({});
    DialogScript dialogs;
    dialogs.press(QMessageBox::Ok);
    for (const QString& text : {QString("Some words, not an address"), QString("ftp://127.0.0.1/feed.xml"),
                                OtherFeed() + "\n" + OtherFeed()}) {
        QGuiApplication::clipboard()->setText(text);
        QTest::keyClick(window.get(), Qt::Key_V, Qt::ControlModifier);
    }
    EXPECT_TRUE(Titles(*window).isEmpty());
    EXPECT_TRUE(Paths(other).isEmpty());

    QGuiApplication::clipboard()->setText("  feed:" + OtherFeed() + "\n");
    QTest::keyClick(window.get(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Titles(*window), QStringList({"Elsewhere one", "Elsewhere two"}));
    EXPECT_EQ(dialogs.texts(), QStringList());
}

// A link dragged from a page (a URI list) or an address bar (a line of text) opens on the drop.
TEST_F(OpenPodcast, ADroppedLinkOpens)
{
    const auto drop = [](MainWindow& window, QMimeData* data) {
        const QPoint at(10, 10);
        QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &enter);
        const bool accepted = enter.isAccepted();
        if (accepted) {
            QDropEvent dropped(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&window, &dropped);
        }
        return accepted;
    };
    auto window = Window({});
    QMimeData words;
    words.setText("not an address");
    EXPECT_FALSE(drop(*window, &words));

    QMimeData uriList;
    uriList.setUrls({QUrl(OtherFeed())});
    EXPECT_TRUE(drop(*window, &uriList));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Titles(*window).size() == 2; }, kWaitMs));

    other.setBody("/rss/1.xml", TwoEpisodeFeed("Dropped one", "Dropped two"));
    QMimeData addressBar;
    addressBar.setText("pcast://127.0.0.1:" + QString::number(other.port()) + "/rss/1.xml");
    EXPECT_TRUE(drop(*window, &addressBar));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Titles(*window).value(0) == "Dropped one"; }, kWaitMs));
}

// An address handed over while a box is open waits until the box is answered, as a click would.
TEST_F(OpenPodcast, AHandedOverAddressWaitsForTheBox)
{
    auto window = Window({});
    QStringList whileTheBoxWasOpen;
    QTimer::singleShot(0, [&] {
        window->openPodcast(OtherFeed());
        QTest::qWait(300);
        whileTheBoxWasOpen = Titles(*window);
        if (QWidget* box = QApplication::activeModalWidget())
            box->close();
    });
    Dialogs::showMessage("A question of the window's");
    EXPECT_TRUE(whileTheBoxWasOpen.isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return Titles(*window).size() == 2; }, kWaitMs));
}

// The program itself, started again beside a window, as a clicked podcast link starts it.
class SecondStart : public OpenPodcast {
protected:
    void TearDown() override
    {
        if (second.state() != QProcess::NotRunning) {
            second.kill();
            second.waitForFinished();
        }
    }

    void Start(const QString& address, const QString& busAddress)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name :
             {"NUV_FEED_URL", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "DISPLAY", "WAYLAND_DISPLAY"})
            environment.remove(name);
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        if (!busAddress.isEmpty())
            environment.insert("DBUS_SESSION_BUS_ADDRESS", busAddress);
        second.setProcessEnvironment(environment);
        second.start(NUV_PROGRAM, {address});
        ASSERT_TRUE(second.waitForStarted());
    }

    QProcess second;
};

TEST_F(SecondStart, HandsItsAddressToTheRunningWindowAndEnds)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
    auto window = Window(QString::fromStdString(server.feedUrl()), NUV_DESKTOP_ID);
    window->showMinimized();

    Start("podcast://127.0.0.1:" + QString::number(other.port()) + "/rss/1.xml", bus.address());
    EXPECT_TRUE(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, kWaitMs));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();

    EXPECT_TRUE(QTest::qWaitFor([&] { return Titles(*window).value(0) == "Elsewhere one"; }, kWaitMs));
    EXPECT_FALSE(window->isMinimized()) << "the window comes to the front";
    EXPECT_EQ(Paths(other), QStringList({"/rss/1.xml"})) << "fetched once, by the running window";
}

// With no session bus to find the running window on, the second start opens its own.
TEST_F(SecondStart, WithoutABusOpensItsOwnWindow)
{
    auto window = Window(QString::fromStdString(server.feedUrl()), NUV_DESKTOP_ID);
    Start(OtherFeed(), {});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Paths(other).isEmpty(); }, kWaitMs)) << "it loads the feed itself";
    QTest::qWait(300);
    EXPECT_EQ(second.state(), QProcess::Running) << second.readAllStandardError().toStdString();
    EXPECT_EQ(Titles(*window).value(0).toStdString(), tools::FeedServer::defaultEpisodes().front().title);
}

}  // namespace
