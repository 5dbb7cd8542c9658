#include "FeedServer.h"
#include "core/Error.h"
#include "platform/AppInfo.h"
#include "support/DialogScript.h"
#include "ui/MainWindow.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

using namespace nuv;

namespace {

constexpr const char* kItemless = "<rss><channel><title>No items yet</title></channel></rss>";

std::string Feed(const std::vector<std::pair<std::string, std::string>>& entries)
{
    std::string xml = "<?xml version='1.0'?>\n<rss version='2.0'>\n  <channel>\n    <title>T</title>\n";
    for (const auto& [title, url] : entries)
        xml += "    <item>\n      <title>" + title + "</title>\n      <enclosure url='" + url + "'/>\n    </item>\n";
    return xml + "  </channel>\n</rss>\n";
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override { server.Start(); }

    MainSettings Settings() const
    {
        MainSettings settings;
        settings.feedUrl = QString::fromStdString(server.FeedUrl());
        settings.homepage = "https://nuv.example.org";
        settings.homepageSearch = QString::fromUtf8("팟캐스트 NUV");
        settings.audioOutput = "null";
        settings.timeouts = {std::chrono::milliseconds(2000), std::chrono::milliseconds(1000)};
        return settings;
    }

    // Clicks Reload, which must end in exactly one message box; returns what it said.
    static DialogScript::Seen ReloadShowingOneBox(MainWindow& window)
    {
        DialogScript dialogs;
        dialogs.Press(QMessageBox::Ok);
        window.reloadButton_->click();
        EXPECT_EQ(dialogs.seen().size(), 1u);
        return dialogs.seen().empty() ? DialogScript::Seen{} : dialogs.seen().front();
    }

    static QStringList ComboEntries(const MainWindow& window)
    {
        QStringList entries;
        for (int i = 0; i < window.episodeList_->count(); ++i)
            entries << window.episodeList_->itemText(i);
        return entries;
    }

    tools::FeedServer server;
};

TEST_F(MainWindowTest, StartsWithCaptionAndTheFeedListedFirstSelected)
{
    MainWindow window(Settings());
    EXPECT_EQ(window.windowTitle(), "NUV - v" + programVersion());
    EXPECT_EQ(window.size(), QSize(590, 68));

    const auto episodes = tools::FeedServer::DefaultEpisodes();
    ASSERT_EQ(window.episodes_.size(), episodes.size());
    QStringList expectedLines;
    for (std::size_t i = 0; i < episodes.size(); ++i) {
        EXPECT_EQ(window.episodes_[i].title, episodes[i].title);
        EXPECT_EQ(window.episodeList_->itemText(static_cast<int>(i)).toStdString(), episodes[i].title);
        expectedLines << QString::fromStdString(window.episodes_[i].title) << QString::fromStdString(window.episodes_[i].url);
    }
    EXPECT_EQ(window.episodeList_->currentIndex(), 0);
    EXPECT_EQ(window.feedText_->toPlainText(), expectedLines.join('\n'));
    // The diagnostic view lies below the window's fixed height.
    EXPECT_GE(window.feedText_->geometry().top(), window.height());
}

TEST_F(MainWindowTest, ReloadRebuildsTheListAndSelectsTheFirstEntry)
{
    MainWindow window(Settings());
    window.episodeList_->setCurrentIndex(3);
    server.SetBody("/rss/1.xml", Feed({{"Same", "http://x/1.mp3"}, {"Same", "http://x/2.mp3"}, {"Third", "http://x/3"}}));

    window.reloadButton_->click();

    EXPECT_EQ(ComboEntries(window), (QStringList{"Same", "Same", "Third"}));
    EXPECT_EQ(window.episodes_[1], (Episode{"Same", "http://x/2.mp3"}));
    EXPECT_EQ(window.episodeList_->currentIndex(), 0);
    EXPECT_EQ(window.feedText_->toPlainText(), "Same\nhttp://x/1.mp3\nSame\nhttp://x/2.mp3\nThird\nhttp://x/3");
}

TEST_F(MainWindowTest, FeedWithoutItemsKeepsThePreviousList)
{
    MainWindow window(Settings());
    const QStringList before = ComboEntries(window);
    window.episodeList_->setCurrentIndex(2);
    server.SetBody("/rss/1.xml", kItemless);

    const DialogScript::Seen box = ReloadShowingOneBox(window);
    EXPECT_EQ(box.caption, "NUV");
    EXPECT_EQ(box.text, "Cannot find item node");
    EXPECT_EQ(ComboEntries(window), before);
    EXPECT_EQ(window.episodeList_->currentIndex(), 2);
}

TEST_F(MainWindowTest, BadFeedsOnReloadShowAMessageAndChangeNothing)
{
    MainWindow window(Settings());
    const QStringList before = ComboEntries(window);
    const QString memoBefore = window.feedText_->toPlainText();

    const std::pair<const char*, tools::Misbehaviour> failures[] = {
        {"404", {.status = 404}},
        {"500", {.status = 500}},
        {"silent server", {.stallBeforeHeaders = true}},
        {"stall mid-body", {.stallAfter = 20}},
        {"reset mid-body", {.resetAfter = 20}},
    };
    for (const auto& [label, how] : failures) {
        server.Misbehave("/rss/1.xml", how);
        const DialogScript::Seen box = ReloadShowingOneBox(window);
        EXPECT_EQ(box.caption, "NUV") << label;
        EXPECT_FALSE(box.text.isEmpty()) << label;
        EXPECT_EQ(ComboEntries(window), before) << label;
    }
    server.Behave("/rss/1.xml");

    const std::pair<const char*, std::string> bodies[] = {
        {"empty body", ""},
        {"HTML page", "<!DOCTYPE html><html><body><p>Sorry<br></body></html>"},
        {"malformed", "<rss><channel><item></channel></rss>"},
        {"invalid encoding", "<?xml version='1.0' encoding='UTF-8'?><rss><channel>\xc3\x28</channel></rss>"},
    };
    for (const auto& [label, body] : bodies) {
        server.SetBody("/rss/1.xml", body);
        const DialogScript::Seen box = ReloadShowingOneBox(window);
        EXPECT_TRUE(box.text.contains("\nLine: ")) << label << ": " << box.text.toStdString();
        EXPECT_EQ(ComboEntries(window), before) << label;
        EXPECT_EQ(window.feedText_->toPlainText(), memoBefore) << label;
    }
}

TEST_F(MainWindowTest, AnEntryThatFailsToReadKeepsTheOnesBeforeItWithNoneSelected)
{
    MainWindow window(Settings());
    std::string feed = Feed({{"First", "http://x/1"}, {"Second", "http://x/2"}, {"Bad<!-- c -->", "http://x/3"},
                             {"Fourth", "http://x/4"}});
    server.SetBody("/rss/1.xml", feed);

    EXPECT_EQ(ReloadShowingOneBox(window).text, "Element \"title\" does not contain a single text node");
    EXPECT_EQ(ComboEntries(window), (QStringList{"First", "Second"}));
    EXPECT_EQ(window.episodes_.size(), 2u);
    EXPECT_EQ(window.episodeList_->currentIndex(), -1);
    EXPECT_EQ(window.feedText_->toPlainText(), "First\nhttp://x/1\nSecond\nhttp://x/2");
}

TEST_F(MainWindowTest, ItemsWithoutEnclosuresClearEverything)
{
    MainWindow window(Settings());
    server.SetBody("/rss/1.xml", "<rss><channel><item><title>A</title></item><item><title>B</title>"
                                 "<enclosure type='audio/mpeg'/></item></channel></rss>");
    window.reloadButton_->click();
    EXPECT_EQ(window.episodeList_->count(), 0);
    EXPECT_TRUE(window.episodes_.empty());
    EXPECT_EQ(window.episodeList_->currentIndex(), -1);
    EXPECT_EQ(window.feedText_->toPlainText(), "");
}

TEST_F(MainWindowTest, StartUpWithoutItemsSaysSoAndOpensEmpty)
{
    server.SetBody("/rss/1.xml", kItemless);
    DialogScript dialogs;
    dialogs.Press(QMessageBox::Ok);
    MainWindow window(Settings());
    EXPECT_EQ(dialogs.texts(), QStringList{"Cannot find item node"});
    EXPECT_EQ(window.episodeList_->count(), 0);
    EXPECT_EQ(window.episodeList_->currentIndex(), -1);
}

TEST_F(MainWindowTest, StartUpFailureLeavesTheConstructor)
{
    server.Misbehave("/rss/1.xml", {.status = 404});
    EXPECT_THROW(MainWindow window(Settings()), Error);
}

TEST_F(MainWindowTest, ClosingAsksFirst)
{
    MainWindow window(Settings());
    window.show();
    DialogScript dialogs;
    dialogs.Press(QMessageBox::No).Press(QMessageBox::Yes);

    window.close();
    EXPECT_TRUE(window.isVisible());
    window.close();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(dialogs.texts(), (QStringList{"Exit?", "Exit?"}));
}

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
    EXPECT_EQ(window.homepageLink_->text(), "https://nuv.example.org");
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    QTest::mouseClick(window.homepageLink_, Qt::LeftButton);
    QDesktopServices::unsetUrlHandler("https");
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened[0].toEncoded().toStdString(),
              "https://nuv.example.org/search/%ED%8C%9F%EC%BA%90%EC%8A%A4%ED%8A%B8%20NUV");
}

}  // namespace

#include "main_window_test.moc"
