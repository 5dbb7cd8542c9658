// SPDX-License-Identifier: GPL-3.0-or-later

#include "FeedServer.h"
#include "core/Error.h"
#include "platform/desktop/AppInfo.h"
#include "support/Controls.h"
#include "support/DialogScript.h"
#include "support/QtPrinting.h"
#include "ui/FeedTextView.h"
#include "ui/MainWindow.h"

#include <gtest/gtest.h>
#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QUrl>

using namespace nuv;

namespace {

// Well-formed XML with a channel but no item, which the window reports as an error of its own,
// apart from the parse errors.
constexpr const char* kItemless = "<rss><channel><title>No items yet</title></channel></rss>";

// Builds a feed with one item per title and URL, in the given order. The strings go in unescaped:
// a test can put markup into a title on purpose, but a plain "&" or "<" would break the XML.
std::string Feed(const std::vector<std::pair<std::string, std::string>>& entries)
{
    std::string xml = "<?xml version='1.0'?>\n<rss version='2.0'>\n  <channel>\n    <title>T</title>\n";
    for (const auto& [title, url] : entries)
        xml += "    <item>\n      <title>" + title + "</title>\n      <enclosure url='" + url + "'/>\n    </item>\n";
    return xml + "  </channel>\n</rss>\n";
}

// Starts a feed server for each test and leaves building the window to the test itself. The
// constructor already loads the feed and can show a box or throw, so the server's answers and any
// scripted dialog have to be in place before it runs. The helpers click Reload and read back the
// list and the feed text, and the tests compare these with what the server was told to send.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override { server.start(); }

    // Asks the running server for its address, so it can be used only after SetUp has started the
    // server.
    MainSettings Settings() const
    {
        MainSettings settings;
        settings.feedUrl = QString::fromStdString(server.feedUrl());
        settings.homepage = "https://nuv.example.org";
        settings.homepageSearch = QString::fromUtf8("팟캐스트 NUV");
        settings.audioOutput = "null";
        // Short limits keep the cases with a silent or stalling server from holding up the run.
        settings.timeouts = {std::chrono::milliseconds(2000), std::chrono::milliseconds(1000)};
        return settings;
    }

    // Clicks Reload, which must end in exactly one message box; returns what it said.
    static DialogScript::Seen ReloadShowingOneBox(MainWindow& window)
    {
        DialogScript dialogs;
        // One OK for the expected box and a spare for a second one that should not come: it would
        // be answered instead of hanging the test, and the size check would then report it.
        dialogs.press(QMessageBox::Ok).press(QMessageBox::Ok);
        control<QPushButton>(window, "reloadButton")->click();
        EXPECT_EQ(dialogs.seen().size(), 1u);
        // front() needs an element, so with no box at all the caller gets an empty result and the
        // failure already recorded above explains why.
        return dialogs.seen().empty() ? DialogScript::Seen{} : dialogs.seen().front();
    }

    // Clicks Reload, which must show no message box (one is answered, so that it cannot hang the test).
    static void ReloadQuietly(MainWindow& window)
    {
        DialogScript dialogs;
        dialogs.press(QMessageBox::Ok);
        control<QPushButton>(window, "reloadButton")->click();
        EXPECT_EQ(dialogs.texts(), QStringList());
    }

    static QComboBox* EpisodeList(const MainWindow& window) { return control<QComboBox>(window, "episodeList"); }
    // Reads the feed's lines from the view's own text(), which has them even before the edit has
    // been painted.
    static QString FeedText(const MainWindow& window) { return control<FeedTextView>(window, "feedText")->text(); }

    static QStringList ComboEntries(const MainWindow& window)
    {
        QStringList entries;
        for (int i = 0; i < EpisodeList(window)->count(); ++i)
            entries << EpisodeList(window)->itemText(i);
        return entries;
    }

    tools::FeedServer server;
};

TEST_F(MainWindowTest, StartsWithCaptionAndTheFeedListedFirstSelected)
{
    MainWindow window(Settings());
    EXPECT_EQ(window.windowTitle(), "NUV - v" + programVersion());

    // The expected values are built from the server's own default episodes. Each gives one entry
    // in the list but two lines in the feed text, the title and then the address of its audio; an
    // episode with id 7 would end in "/audio/7.wav".
    QStringList expectedTitles;
    QStringList expectedLines;
    for (const auto& episode : tools::FeedServer::defaultEpisodes()) {
        const QString title = QString::fromStdString(episode.title);
        expectedTitles << title;
        expectedLines << title
                      << QString::fromStdString(server.baseUrl() + "/audio/" + std::to_string(episode.id) + ".wav");
    }
    EXPECT_EQ(ComboEntries(window), expectedTitles);
    EXPECT_EQ(EpisodeList(window)->currentIndex(), 0);
    EXPECT_EQ(FeedText(window), expectedLines.join('\n'));
}

// The window's one description of its layout: fixed size, every control where the user expects it,
// and the diagnostic view below the visible area.
TEST_F(MainWindowTest, ControlsSitWhereTheWindowLaysThemOut)
{
    MainWindow window(Settings());
    window.show();
    EXPECT_EQ(window.size(), QSize(590, 68));
    EXPECT_EQ(window.minimumSize(), window.maximumSize()) << "fixed size";
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));

    const struct {
        const char* name;
        QRect geometry;
        QString text;
    } layout[] = {
        {"reloadButton", {1, 1, 50, 23}, "Reload"},
        {"episodeList", {53, 2, 432, 21}, {}},
        {"selectButton", {486, 1, 44, 23}, "Select"},
        {"downloadButton", {530, 1, 58, 23}, "Download"},
        {"player", {1, 25, 85, 24}, {}},
        {"seekBar", {87, 25, 455, 24}, {}},
        {"elapsedLabel", {544, 25, 44, 13}, "00:00:00"},
        {"lengthLabel", {544, 36, 44, 13}, "00:00:00"},
        {"homepageLink", {2, 52, 148, 13}, "https://nuv.example.org"},
        {"feedText", {-5, 70, 587, 376}, {}},
    };
    for (const auto& [name, geometry, text] : layout) {
        const QWidget* widget = control<QWidget>(window, name);
        EXPECT_EQ(widget->geometry(), geometry) << name;
        // The cast gives null for other types, so the text column is compared only for push
        // buttons and labels. For the remaining rows its empty value is not checked.
        if (const auto* button = qobject_cast<const QPushButton*>(widget)) {
            EXPECT_EQ(button->text(), text) << name;
        }
        if (const auto* label = qobject_cast<const QLabel*>(widget)) {
            EXPECT_EQ(label->text(), text) << name;
        }
    }
    // The view starts at y = 70 and the window is 68 high, so all of it lies below the lower edge.
    EXPECT_GE(control<QWidget>(window, "feedText")->geometry().top(), window.height()) << "never visible";
    // With no episode open the bar has no length to show.
    EXPECT_EQ(control<QProgressBar>(window, "seekBar")->maximum(), 0);
}

TEST_F(MainWindowTest, ReloadRebuildsTheListAndSelectsTheFirstEntry)
{
    MainWindow window(Settings());
    // Moves off the first entry, so that index 0 after the reload shows a real reset.
    EpisodeList(window)->setCurrentIndex(3);
    // Two entries share a title on purpose: both have to stay, each with its own address.
    server.setBody("/rss/1.xml",
                   Feed({{"Same", "http://x/1.mp3"}, {"Same", "http://x/2.mp3"}, {"Third", "http://x/3"}}));

    ReloadQuietly(window);

    EXPECT_EQ(ComboEntries(window), (QStringList{"Same", "Same", "Third"}));
    EXPECT_EQ(EpisodeList(window)->currentIndex(), 0);
    EXPECT_EQ(FeedText(window), "Same\nhttp://x/1.mp3\nSame\nhttp://x/2.mp3\nThird\nhttp://x/3");
}

// The edit is filled only once something paints it (the window keeps it out of sight, so a grab
// stands in); by then it must hold the latest feed's lines alone, one per line.
TEST_F(MainWindowTest, FeedTextShowsTheLatestLinesOncePainted)
{
    MainWindow window(Settings());
    // Two feeds are loaded with no painting in between. The first must leave nothing behind in the
    // text that is finally shown.
    server.setBody("/rss/1.xml", Feed({{"Old", "http://x/old"}}));
    ReloadQuietly(window);
    server.setBody("/rss/1.xml", Feed({{"First", "http://x/1"}, {"Second", "http://x/2"}}));
    ReloadQuietly(window);

    auto* view = control<FeedTextView>(window, "feedText");
    // Grabbing renders the widget and so triggers the painting that fills the edit.
    view->grab();

    EXPECT_EQ(view->toPlainText(), "First\nhttp://x/1\nSecond\nhttp://x/2");
    // Two entries with two lines each make four blocks; a leftover line or a trailing empty one
    // would add to that.
    EXPECT_EQ(view->document()->blockCount(), 4);
    EXPECT_EQ(view->text(), view->toPlainText());
}

TEST_F(MainWindowTest, FeedWithoutItemsKeepsThePreviousList)
{
    MainWindow window(Settings());
    const QStringList before = ComboEntries(window);
    // A rebuilt list would select entry 0, so staying on entry 2 shows that the list was left
    // alone.
    EpisodeList(window)->setCurrentIndex(2);
    server.setBody("/rss/1.xml", kItemless);

    const DialogScript::Seen box = ReloadShowingOneBox(window);
    EXPECT_EQ(box.caption, "NUV");
    EXPECT_EQ(box.text, "Cannot find item node");
    EXPECT_EQ(ComboEntries(window), before);
    EXPECT_EQ(EpisodeList(window)->currentIndex(), 2);
}

TEST_F(MainWindowTest, BadFeedsOnReloadShowAMessageAndChangeNothing)
{
    MainWindow window(Settings());
    const QStringList before = ComboEntries(window);
    const QString memoBefore = FeedText(window);

    // Failures on the way to the feed. Their wording is not fixed, so the test asks only for a box
    // with the program's caption and some text.
    const std::pair<const char*, tools::Misbehaviour> failures[] = {
        {"404", {.status = 404}},
        {"500", {.status = 500}},
        {"silent server", {.stallBeforeHeaders = true}},
        {"stall mid-body", {.stallAfter = 20}},
        {"reset mid-body", {.resetAfter = 20}},
    };
    for (const auto& [label, how] : failures) {
        server.misbehave("/rss/1.xml", how);
        const DialogScript::Seen box = ReloadShowingOneBox(window);
        EXPECT_EQ(box.caption, "NUV") << label;
        EXPECT_FALSE(box.text.isEmpty()) << label;
        EXPECT_EQ(ComboEntries(window), before) << label;
    }
    // Ends the last misbehaviour, so that the bodies below really reach the window and fail in the
    // parser instead.
    server.behave("/rss/1.xml");

    // Bodies that arrive whole but cannot be parsed. In the last one, \xc3 begins a two-byte UTF-8
    // character and \x28 is no valid second byte.
    const std::pair<const char*, std::string> bodies[] = {
        {"empty body", ""},
        {"HTML page", "<!DOCTYPE html><html><body><p>Sorry<br></body></html>"},
        {"malformed", "<rss><channel><item></channel></rss>"},
        {"invalid encoding", "<?xml version='1.0' encoding='UTF-8'?><rss><channel>\xc3\x28</channel></rss>"},
    };
    for (const auto& [label, body] : bodies) {
        server.setBody("/rss/1.xml", body);
        const DialogScript::Seen box = ReloadShowingOneBox(window);
        // A parse error tells the user the line it was found on, which the box for a failed
        // transfer is not required to do.
        EXPECT_TRUE(box.text.contains("\nLine: ")) << label << ": " << box.text.toStdString();
        EXPECT_EQ(ComboEntries(window), before) << label;
        EXPECT_EQ(FeedText(window), memoBefore) << label;
    }
}

TEST_F(MainWindowTest, AnEntryThatFailsToReadKeepsTheOnesBeforeItWithNoneSelected)
{
    MainWindow window(Settings());
    // The comment inside the third title gives that element a second node beside its text, which
    // the reader refuses. The fourth entry is fine in itself and shows that reading stops at the
    // failure.
    std::string feed = Feed(
        {{"First", "http://x/1"}, {"Second", "http://x/2"}, {"Bad<!-- c -->", "http://x/3"}, {"Fourth", "http://x/4"}});
    server.setBody("/rss/1.xml", feed);

    EXPECT_EQ(ReloadShowingOneBox(window).text, "Element \"title\" does not contain a single text node");
    EXPECT_EQ(ComboEntries(window), (QStringList{"First", "Second"}));
    // The old list is already gone and the new one is incomplete, so nothing is selected, unlike
    // after a full reload, which selects entry 0.
    EXPECT_EQ(EpisodeList(window)->currentIndex(), -1);
    EXPECT_EQ(FeedText(window), "First\nhttp://x/1\nSecond\nhttp://x/2");
}

TEST_F(MainWindowTest, ItemsWithoutEnclosuresClearEverything)
{
    MainWindow window(Settings());
    // One item has no enclosure and the other has one without a url. Unlike a feed with no items
    // at all, this is no error: no box comes, and the list and text are emptied.
    server.setBody("/rss/1.xml",
                   "<rss><channel><item><title>A</title></item><item><title>B</title>"
                   "<enclosure type='audio/mpeg'/></item></channel></rss>");
    ReloadQuietly(window);
    EXPECT_EQ(EpisodeList(window)->count(), 0);
    EXPECT_EQ(EpisodeList(window)->currentIndex(), -1);
    EXPECT_EQ(FeedText(window), "");
}

TEST_F(MainWindowTest, StartUpWithoutItemsSaysSoAndOpensEmpty)
{
    server.setBody("/rss/1.xml", kItemless);
    // The box comes up inside the constructor, so its answer has to be queued before the window is
    // built. The second OK is a spare for a box that should not come.
    DialogScript dialogs;
    dialogs.press(QMessageBox::Ok).press(QMessageBox::Ok);
    MainWindow window(Settings());
    EXPECT_EQ(dialogs.texts(), QStringList{"Cannot find item node"});
    EXPECT_EQ(EpisodeList(window)->count(), 0);
    EXPECT_EQ(EpisodeList(window)->currentIndex(), -1);
}

TEST_F(MainWindowTest, StartUpFailureLeavesTheConstructor)
{
    server.misbehave("/rss/1.xml", {.status = 404});
    // The same 404 that only shows a message on Reload leaves the constructor as an exception
    // here, so the caller gets no window at all.
    EXPECT_THROW(MainWindow window(Settings()), Error);
}

TEST_F(MainWindowTest, ClosingAsksFirst)
{
    MainWindow window(Settings());
    window.show();
    DialogScript dialogs;
    // The answers are used in order: No keeps the window open at the first close, Yes lets the
    // second one through. Each close() returns only after its question is answered.
    dialogs.press(QMessageBox::No).press(QMessageBox::Yes);

    window.close();
    EXPECT_TRUE(window.isVisible());
    window.close();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(dialogs.texts(), (QStringList{"Exit?", "Exit?"}));
}

// Keeps the URLs as objects, so that the test can compare their encoded form. It does not register
// itself; the test sets the handler and removes it again.
class UrlCatcher : public QObject {
    Q_OBJECT
public slots:
    void open(const QUrl& url) { opened << url; }

public:
    QList<QUrl> opened;
};

TEST_F(MainWindowTest, HomepageLinkShowsTheSiteAndOpensItsSearchPage)
{
    MainWindow window(Settings());
    auto* link = control<QLabel>(window, "homepageLink");
    EXPECT_EQ(link->text(), "https://nuv.example.org");
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    QTest::mouseClick(link, Qt::LeftButton);
    // Removed before the assertions, because a failing ASSERT leaves the test at once and would
    // otherwise leave the handler pointing at a destroyed catcher.
    QDesktopServices::unsetUrlHandler("https");
    ASSERT_EQ(catcher.opened.size(), 1);
    // The search term is percent-encoded as UTF-8: each Korean syllable becomes three bytes, the
    // first one %ED%8C%9F, and the space becomes %20 and not "+".
    EXPECT_EQ(catcher.opened[0].toEncoded().toStdString(),
              "https://nuv.example.org/search/%ED%8C%9F%EC%BA%90%EC%8A%A4%ED%8A%B8%20NUV");
}

}  // namespace

#include "main_window_test.moc"
