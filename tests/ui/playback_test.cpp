#include "FeedServer.h"
#include "platform/AppInfo.h"
#include "support/Controls.h"
#include "support/DialogScript.h"
#include "support/QtPrinting.h"
#include "ui/MainWindow.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace nuv;

namespace {

constexpr int kWaitMs = 15'000;

enum Entry { kFive, kNotAudio, kShort, kLong };

class Playback : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.Start();
        server.SetBody("/notes.txt", std::string(4000, 'x'), "text/plain");
        const std::string base = server.BaseUrl();
        server.SetBody("/rss/1.xml", "<?xml version='1.0'?><rss version='2.0'><channel><title>T</title>" +
                                         Item("Five seconds", base + "/audio/2.wav") +
                                         Item("Not audio", base + "/notes.txt") +
                                         Item("One second", base + "/audio/1.wav") +
                                         Item("Long one", base + "/audio/3.wav") + "</channel></rss>");
        MainSettings settings;
        settings.feedUrl = QString::fromStdString(server.FeedUrl());
        settings.audioOutput = "null";
        settings.timeouts = {std::chrono::milliseconds(2000), std::chrono::milliseconds(2000)};
        window = std::make_unique<MainWindow>(settings);
        episodeList = control<QComboBox>(*window, "episodeList");
        selectButton = control<QPushButton>(*window, "selectButton");
        player = control<MediaPlayer>(*window, "player");
        seekBar = control<QProgressBar>(*window, "seekBar");
        elapsedLabel = control<QLabel>(*window, "elapsedLabel");
        lengthLabel = control<QLabel>(*window, "lengthLabel");
        ticker = control<QTimer>(*window, "ticker");
    }

    static std::string Item(const std::string& title, const std::string& url)
    {
        return "<item><title>" + title + "</title><enclosure url='" + url + "' type='audio/wav'/></item>";
    }

    // Chooses an entry and clicks Select; returns what its message boxes said, each answered OK.
    // One box more than expected is answered too, so that it shows in the result instead of hanging.
    QStringList Select(int entry)
    {
        DialogScript dialogs;
        dialogs.Press(QMessageBox::Ok).Press(QMessageBox::Ok);
        episodeList->setCurrentIndex(entry);
        selectButton->click();
        return dialogs.texts();
    }

    void PlayUntil(int ms)
    {
        player->Play();
        ASSERT_TRUE(QTest::qWaitFor([&] { return player->Position() >= ms; }, kWaitMs));
    }

    // The clock ticks now, as it does every second, so that a test knows what one tick changed.
    void Tick()
    {
        ASSERT_TRUE(ticker->isActive()) << "the clock runs for the window's whole life";
        QTimerEvent event(ticker->timerId());
        QCoreApplication::sendEvent(ticker, &event);
    }

    // The pointer on the seek bar at `x`; while a button is held it may be anywhere, even left of the bar.
    void Hover(int x)
    {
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

    int HeadRequests() const
    {
        int heads = 0;
        for (const auto& request : server.Requests())
            heads += request.method == "HEAD";
        return heads;
    }

    tools::FeedServer server{{{"five", 2, 5, 8000}, {"one", 1, 1, 8000}, {"long", 3, 455, 2000}}};
    std::unique_ptr<MainWindow> window;
    QComboBox* episodeList = nullptr;
    QPushButton* selectButton = nullptr;
    MediaPlayer* player = nullptr;
    QProgressBar* seekBar = nullptr;
    QLabel* elapsedLabel = nullptr;
    QLabel* lengthLabel = nullptr;
    QTimer* ticker = nullptr;
};

TEST_F(Playback, SelectOpensTheEpisodeStoppedAndShowsItsLengthAndTitle)
{
    EXPECT_EQ(Select(kFive), QStringList());
    EXPECT_EQ(player->Mode(), mpStopped);
    EXPECT_EQ(seekBar->minimum(), 0);
    EXPECT_EQ(seekBar->maximum(), 5000);
    EXPECT_EQ(lengthLabel->text(), "00:00:05");
    EXPECT_EQ(elapsedLabel->text(), "00:00:00");
    EXPECT_EQ(window->windowTitle(), Caption("Five seconds"));
    EXPECT_EQ(seekBar->toolTip(), "Five seconds");
    EXPECT_EQ(player->toolTip(), "Five seconds");
    EXPECT_EQ(HeadRequests(), 1);
}

TEST_F(Playback, SelectWhilePlayingPausedOrStoppedOpensTheNewEpisodeStopped)
{
    for (const char* before : {"playing", "paused", "stopped"}) {
        SCOPED_TRACE(before);
        ASSERT_EQ(Select(kFive), QStringList());
        PlayUntil(300);
        if (before == std::string("paused"))
            player->Pause();
        if (before == std::string("stopped"))
            player->Stop();

        ASSERT_EQ(Select(kShort), QStringList());

        EXPECT_EQ(player->Mode(), mpStopped);
        EXPECT_EQ(player->Length(), 1000);
        EXPECT_EQ(window->windowTitle(), Caption("One second"));
        QTest::qWait(200);
        EXPECT_EQ(player->Mode(), mpStopped) << "playback does not resume by itself";
        EXPECT_EQ(player->Position(), 0);
    }
}

TEST_F(Playback, SelectOfTheOpenEpisodeStartsItAgainFromTheStart)
{
    ASSERT_EQ(Select(kFive), QStringList());
    PlayUntil(1200);
    ASSERT_EQ(Select(kFive), QStringList());

    EXPECT_EQ(player->Mode(), mpStopped);
    player->Play();
    EXPECT_LT(player->Position(), 1000);
}

TEST_F(Playback, NothingSelectedSaysTheListIsEmptyAndSendsNothing)
{
    ASSERT_EQ(Select(kFive), QStringList());
    server.ClearRequests();
    const QString caption = window->windowTitle();

    EXPECT_EQ(Select(-1), QStringList{"List is empty."});
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_EQ(window->windowTitle(), caption);
    EXPECT_EQ(player->Mode(), mpStopped) << "the open episode stays open";
}

TEST_F(Playback, FailedProbeShowsWhyAndLeavesThePreviousEpisodeOpen)
{
    ASSERT_EQ(Select(kFive), QStringList());
    tools::Misbehaviour notFound;
    notFound.status = 404;
    server.Misbehave("/audio/1.wav", notFound);

    const QStringList texts = Select(kShort);

    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts[0].startsWith("It doesn't connect internet or target file is not exits.\n\n" +
                                    QString::fromStdString(server.BaseUrl()) + "/audio/1.wav\r\r"))
        << texts[0].toStdString();
    EXPECT_EQ(window->windowTitle(), Caption("Five seconds"));
    EXPECT_EQ(player->Mode(), mpStopped);
    EXPECT_EQ(player->Length(), 5000);
}

TEST_F(Playback, MediaFailureShowsTheSoundMessageAndKeepsTheOldCaptionAndBar)
{
    ASSERT_EQ(Select(kFive), QStringList());
    PlayUntil(1200);
    Tick();
    const QString elapsed = elapsedLabel->text();

    EXPECT_EQ(Select(kNotAudio), QStringList{"MCI Initialize error\nCheck your sound system."});
    EXPECT_EQ(window->windowTitle(), Caption("Five seconds"));
    EXPECT_EQ(seekBar->maximum(), 5000);
    EXPECT_EQ(lengthLabel->text(), "00:00:05");
    EXPECT_EQ(player->Mode(), mpNotReady) << "the previous episode was closed";
    EXPECT_EQ(player->FileName().toStdString(), server.BaseUrl() + "/notes.txt");
    Tick();
    Hover(100);
    EXPECT_EQ(elapsedLabel->text(), elapsed);
    EXPECT_EQ(lengthLabel->text(), "00:00:05");
}

TEST_F(Playback, TickMovesBarAndElapsedTimeUntilTheNextSelectIsPlayed)
{
    ASSERT_EQ(Select(kFive), QStringList());
    PlayUntil(1300);
    player->Pause();
    QTest::qWait(300);  // the output's last buffered moment still counts right after the pause
    const int position = player->Position();

    Tick();
    EXPECT_EQ(seekBar->value(), position);
    EXPECT_EQ(elapsedLabel->text(), "00:00:01");

    ASSERT_EQ(Select(kShort), QStringList());
    EXPECT_EQ(elapsedLabel->text(), "00:00:01") << "the old elapsed time stays until Play";
    EXPECT_EQ(seekBar->value(), 1000) << "the bar's position is held within the new range";
    Tick();
    EXPECT_EQ(elapsedLabel->text(), "00:00:01") << "stopped: the tick does nothing";
    player->Play();
    Tick();
    EXPECT_LT(seekBar->value(), 1000);
    EXPECT_EQ(elapsedLabel->text(), "00:00:00");
}

TEST_F(Playback, HoverShowsTheTimeUnderThePointerAndLeaveRestoresTheLength)
{
    ASSERT_EQ(Select(kLong), QStringList());
    ASSERT_EQ(seekBar->width(), 455);
    player->Play();
    player->Pause();

    Hover(100);
    EXPECT_EQ(lengthLabel->text(), "00:01:40") << "455 s on 455 pixels: a second per pixel";
    Hover(-10);
    EXPECT_EQ(lengthLabel->text(), "00:00:-10") << "x is taken as it comes";
    Leave();
    EXPECT_EQ(lengthLabel->text(), "00:07:35");

    Hover(200);
    player->Stop();
    Leave();
    Hover(300);
    EXPECT_EQ(lengthLabel->text(), "00:03:20") << "stopped: the hovered time stays";
}

TEST_F(Playback, ClickSeeksThereAndPlays)
{
    ASSERT_EQ(Select(kLong), QStringList());
    player->Play();
    player->Pause();

    Click(200);
    EXPECT_EQ(player->Mode(), mpPlaying) << "a click while paused resumes";
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->Position() > 200'000; }, kWaitMs));

    Click(0);
    EXPECT_EQ(player->Position(), 0);
    EXPECT_EQ(player->Mode(), mpPlaying);
}

TEST_F(Playback, ClickTruncatesTowardZero)
{
    ASSERT_EQ(Select(kShort), QStringList());
    player->Play();
    player->Pause();

    Click(3);  // 1000 * 3 / 455 = 6.59
    EXPECT_EQ(player->Position(), 6);
}

TEST_F(Playback, WhileStoppedHoverAndClickDoNothing)
{
    ASSERT_EQ(Select(kFive), QStringList());

    Hover(100);
    Click(100);
    Leave();

    EXPECT_EQ(lengthLabel->text(), "00:00:05");
    EXPECT_EQ(player->Mode(), mpStopped);
    EXPECT_EQ(player->Position(), 0);
}

}  // namespace
