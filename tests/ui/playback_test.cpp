#include "FeedServer.h"
#include "platform/AppInfo.h"
#include "support/DialogScript.h"
#include "ui/uMain.h"

#include <gtest/gtest.h>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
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
        window = std::make_unique<TfrmMain>(settings);
        // Ticks are driven by hand, so that what a tick changed is known.
        window->Timer->stop();
    }

    static std::string Item(const std::string& title, const std::string& url)
    {
        return "<item><title>" + title + "</title><enclosure url='" + url + "' type='audio/wav'/></item>";
    }

    void Select(int entry)
    {
        window->cmbNUVList->setCurrentIndex(entry);
        window->btnPlayClick();
    }

    void PlayUntil(int ms)
    {
        window->MediaPlayer->Play();
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->MediaPlayer->Position() >= ms; }, kWaitMs));
    }

    QString Caption(const QString& title) const { return "NUV v" + ProgramVersion() + " - " + title; }

    int HeadRequests() const
    {
        int heads = 0;
        for (const auto& request : server.Requests())
            heads += request.method == "HEAD";
        return heads;
    }

    tools::FeedServer server{{{"five", 2, 5, 8000}, {"one", 1, 1, 8000}, {"long", 3, 455, 2000}}};
    std::unique_ptr<TfrmMain> window;
};

TEST_F(Playback, SelectOpensTheEpisodeStoppedAndShowsItsLengthAndTitle)
{
    DialogScript dialogs;
    Select(kFive);

    EXPECT_TRUE(dialogs.seen().empty());
    EXPECT_EQ(window->MediaPlayer->Mode(), mpStopped);
    EXPECT_EQ(window->progPlay->minimum(), 0);
    EXPECT_EQ(window->progPlay->maximum(), 5000);
    EXPECT_EQ(window->lblTimeFull->text(), "00:00:05");
    EXPECT_EQ(window->lblTimePlay->text(), "00:00:00");
    EXPECT_EQ(window->windowTitle(), Caption("Five seconds"));
    EXPECT_EQ(window->progPlay->toolTip(), "Five seconds");
    EXPECT_EQ(window->MediaPlayer->toolTip(), "Five seconds");
    EXPECT_EQ(HeadRequests(), 1);
}

TEST_F(Playback, SelectWhilePlayingPausedOrStoppedOpensTheNewEpisodeStopped)
{
    for (const char* before : {"playing", "paused", "stopped"}) {
        SCOPED_TRACE(before);
        Select(kFive);
        PlayUntil(300);
        if (before == std::string("paused"))
            window->MediaPlayer->Pause();
        if (before == std::string("stopped"))
            window->MediaPlayer->Stop();

        Select(kShort);

        EXPECT_EQ(window->MediaPlayer->Mode(), mpStopped);
        EXPECT_EQ(window->MediaPlayer->Length(), 1000);
        EXPECT_EQ(window->windowTitle(), Caption("One second"));
        QTest::qWait(200);
        EXPECT_EQ(window->MediaPlayer->Mode(), mpStopped) << "playback does not resume by itself";
        EXPECT_EQ(window->MediaPlayer->Position(), 0);
    }
}

TEST_F(Playback, SelectOfTheOpenEpisodeStartsItAgainFromTheStart)
{
    Select(kFive);
    PlayUntil(1200);
    Select(kFive);

    EXPECT_EQ(window->MediaPlayer->Mode(), mpStopped);
    window->MediaPlayer->Play();
    EXPECT_LT(window->MediaPlayer->Position(), 1000);
}

TEST_F(Playback, NothingSelectedSaysTheListIsEmptyAndSendsNothing)
{
    Select(kFive);
    server.ClearRequests();
    const QString caption = window->windowTitle();

    for (const int beyond : {0, 1}) {
        DialogScript dialogs;
        dialogs.Press(QMessageBox::Ok);
        if (beyond) {
            window->cmbNUVList->setCurrentIndex(kLong);
            window->items.pop_back();  // the drop-down names an entry the list no longer has
            window->btnPlayClick();
        } else {
            Select(-1);
        }
        EXPECT_EQ(dialogs.texts(), QStringList{"List is empty."});
        EXPECT_EQ(dialogs.pending(), 0);
    }
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_EQ(window->windowTitle(), caption);
    EXPECT_EQ(window->MediaPlayer->Mode(), mpStopped) << "the open episode stays open";
}

TEST_F(Playback, FailedProbeShowsWhyAndLeavesThePreviousEpisodeOpen)
{
    Select(kFive);
    tools::Misbehaviour notFound;
    notFound.status = 404;
    server.Misbehave("/audio/1.wav", notFound);
    DialogScript dialogs;
    dialogs.Press(QMessageBox::Ok);

    Select(kShort);

    ASSERT_EQ(dialogs.seen().size(), 1u);
    EXPECT_TRUE(dialogs.seen()[0].text.startsWith("It doesn't connect internet or target file is not exits.\n\n" +
                                                  QString::fromStdString(server.BaseUrl()) + "/audio/1.wav\r\r"))
        << dialogs.seen()[0].text.toStdString();
    EXPECT_EQ(window->windowTitle(), Caption("Five seconds"));
    EXPECT_EQ(window->MediaPlayer->Mode(), mpStopped);
    EXPECT_EQ(window->MediaPlayer->Length(), 5000);
}

TEST_F(Playback, MediaFailureShowsTheSoundMessageAndKeepsTheOldCaptionAndBar)
{
    Select(kFive);
    PlayUntil(1200);
    window->TimerTimer();
    const QString elapsed = window->lblTimePlay->text();
    DialogScript dialogs;
    dialogs.Press(QMessageBox::Ok);

    Select(kNotAudio);

    EXPECT_EQ(dialogs.texts(), QStringList{"MCI Initialize error\nCheck your sound system."});
    EXPECT_EQ(window->windowTitle(), Caption("Five seconds"));
    EXPECT_EQ(window->progPlay->maximum(), 5000);
    EXPECT_EQ(window->lblTimeFull->text(), "00:00:05");
    EXPECT_EQ(window->MediaPlayer->Mode(), mpNotReady) << "the previous episode was closed";
    EXPECT_EQ(window->MediaPlayer->FileName().toStdString(), server.BaseUrl() + "/notes.txt");
    window->TimerTimer();
    window->progPlayMouseMove(100);
    EXPECT_EQ(window->lblTimePlay->text(), elapsed);
    EXPECT_EQ(window->lblTimeFull->text(), "00:00:05");
}

TEST_F(Playback, TickMovesBarAndElapsedTimeUntilTheNextSelectIsPlayed)
{
    Select(kFive);
    PlayUntil(1300);
    window->MediaPlayer->Pause();
    QTest::qWait(300);  // the output's last buffered moment still counts right after the pause
    const int position = window->MediaPlayer->Position();

    window->TimerTimer();
    EXPECT_EQ(window->progPlay->value(), position);
    EXPECT_EQ(window->lblTimePlay->text(), "00:00:01");

    Select(kShort);
    EXPECT_EQ(window->lblTimePlay->text(), "00:00:01") << "the old elapsed time stays until Play";
    EXPECT_EQ(window->progPlay->value(), 1000) << "the bar's position is held within the new range";
    window->TimerTimer();
    EXPECT_EQ(window->lblTimePlay->text(), "00:00:01") << "stopped: the tick does nothing";
    window->MediaPlayer->Play();
    window->TimerTimer();
    EXPECT_LT(window->progPlay->value(), 1000);
    EXPECT_EQ(window->lblTimePlay->text(), "00:00:00");
}

TEST_F(Playback, HoverShowsTheTimeUnderThePointerAndLeaveRestoresTheLength)
{
    Select(kLong);
    ASSERT_EQ(window->progPlay->width(), 455);
    window->MediaPlayer->Play();
    window->MediaPlayer->Pause();

    window->progPlayMouseMove(100);
    EXPECT_EQ(window->lblTimeFull->text(), "00:01:40") << "455 s on 455 pixels: a second per pixel";
    window->progPlayMouseMove(-10);
    EXPECT_EQ(window->lblTimeFull->text(), "00:00:-10") << "x is taken as it comes";
    window->progPlayMouseLeave();
    EXPECT_EQ(window->lblTimeFull->text(), "00:07:35");

    window->progPlayMouseMove(200);
    window->MediaPlayer->Stop();
    window->progPlayMouseLeave();
    window->progPlayMouseMove(300);
    EXPECT_EQ(window->lblTimeFull->text(), "00:03:20") << "stopped: the hovered time stays";
}

TEST_F(Playback, ClickSeeksThereAndPlays)
{
    Select(kLong);
    window->MediaPlayer->Play();
    window->MediaPlayer->Pause();

    QTest::mouseClick(window->progPlay, Qt::LeftButton, {}, QPoint(200, 12));
    EXPECT_EQ(window->MediaPlayer->Mode(), mpPlaying) << "a click while paused resumes";
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->MediaPlayer->Position() > 200'000; }, kWaitMs));

    window->progPlayMouseDown(0);
    EXPECT_EQ(window->MediaPlayer->Position(), 0);
    EXPECT_EQ(window->MediaPlayer->Mode(), mpPlaying);
}

TEST_F(Playback, ClickTruncatesTowardZero)
{
    Select(kShort);
    window->MediaPlayer->Play();
    window->MediaPlayer->Pause();

    window->progPlayMouseDown(3);  // 1000 * 3 / 455 = 6.59
    EXPECT_EQ(window->MediaPlayer->Position(), 6);
}

TEST_F(Playback, WhileStoppedHoverAndClickDoNothing)
{
    Select(kFive);

    window->progPlayMouseMove(100);
    window->progPlayMouseDown(100);
    window->progPlayMouseLeave();

    EXPECT_EQ(window->lblTimeFull->text(), "00:00:05");
    EXPECT_EQ(window->MediaPlayer->Mode(), mpStopped);
    EXPECT_EQ(window->MediaPlayer->Position(), 0);
}

}  // namespace
