#include "FeedServer.h"
#include "platform/AppInfo.h"
#include "support/DialogScript.h"
#include "ui/MainWindow.h"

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
        window = std::make_unique<MainWindow>(settings);
        // Ticks are driven by hand, so that what a tick changed is known.
        window->ticker_->stop();
    }

    static std::string Item(const std::string& title, const std::string& url)
    {
        return "<item><title>" + title + "</title><enclosure url='" + url + "' type='audio/wav'/></item>";
    }

    void Select(int entry)
    {
        window->episodeList_->setCurrentIndex(entry);
        window->onSelectClicked();
    }

    void PlayUntil(int ms)
    {
        window->player_->Play();
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->player_->Position() >= ms; }, kWaitMs));
    }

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
};

TEST_F(Playback, SelectOpensTheEpisodeStoppedAndShowsItsLengthAndTitle)
{
    DialogScript dialogs;
    Select(kFive);

    EXPECT_TRUE(dialogs.seen().empty());
    EXPECT_EQ(window->player_->Mode(), mpStopped);
    EXPECT_EQ(window->seekBar_->minimum(), 0);
    EXPECT_EQ(window->seekBar_->maximum(), 5000);
    EXPECT_EQ(window->lengthLabel_->text(), "00:00:05");
    EXPECT_EQ(window->elapsedLabel_->text(), "00:00:00");
    EXPECT_EQ(window->windowTitle(), Caption("Five seconds"));
    EXPECT_EQ(window->seekBar_->toolTip(), "Five seconds");
    EXPECT_EQ(window->player_->toolTip(), "Five seconds");
    EXPECT_EQ(HeadRequests(), 1);
}

TEST_F(Playback, SelectWhilePlayingPausedOrStoppedOpensTheNewEpisodeStopped)
{
    for (const char* before : {"playing", "paused", "stopped"}) {
        SCOPED_TRACE(before);
        Select(kFive);
        PlayUntil(300);
        if (before == std::string("paused"))
            window->player_->Pause();
        if (before == std::string("stopped"))
            window->player_->Stop();

        Select(kShort);

        EXPECT_EQ(window->player_->Mode(), mpStopped);
        EXPECT_EQ(window->player_->Length(), 1000);
        EXPECT_EQ(window->windowTitle(), Caption("One second"));
        QTest::qWait(200);
        EXPECT_EQ(window->player_->Mode(), mpStopped) << "playback does not resume by itself";
        EXPECT_EQ(window->player_->Position(), 0);
    }
}

TEST_F(Playback, SelectOfTheOpenEpisodeStartsItAgainFromTheStart)
{
    Select(kFive);
    PlayUntil(1200);
    Select(kFive);

    EXPECT_EQ(window->player_->Mode(), mpStopped);
    window->player_->Play();
    EXPECT_LT(window->player_->Position(), 1000);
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
            window->episodeList_->setCurrentIndex(kLong);
            window->episodes_.pop_back();  // the drop-down names an entry the list no longer has
            window->onSelectClicked();
        } else {
            Select(-1);
        }
        EXPECT_EQ(dialogs.texts(), QStringList{"List is empty."});
        EXPECT_EQ(dialogs.pending(), 0);
    }
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_EQ(window->windowTitle(), caption);
    EXPECT_EQ(window->player_->Mode(), mpStopped) << "the open episode stays open";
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
    EXPECT_EQ(window->player_->Mode(), mpStopped);
    EXPECT_EQ(window->player_->Length(), 5000);
}

TEST_F(Playback, MediaFailureShowsTheSoundMessageAndKeepsTheOldCaptionAndBar)
{
    Select(kFive);
    PlayUntil(1200);
    window->onTick();
    const QString elapsed = window->elapsedLabel_->text();
    DialogScript dialogs;
    dialogs.Press(QMessageBox::Ok);

    Select(kNotAudio);

    EXPECT_EQ(dialogs.texts(), QStringList{"MCI Initialize error\nCheck your sound system."});
    EXPECT_EQ(window->windowTitle(), Caption("Five seconds"));
    EXPECT_EQ(window->seekBar_->maximum(), 5000);
    EXPECT_EQ(window->lengthLabel_->text(), "00:00:05");
    EXPECT_EQ(window->player_->Mode(), mpNotReady) << "the previous episode was closed";
    EXPECT_EQ(window->player_->FileName().toStdString(), server.BaseUrl() + "/notes.txt");
    window->onTick();
    window->onSeekBarHovered(100);
    EXPECT_EQ(window->elapsedLabel_->text(), elapsed);
    EXPECT_EQ(window->lengthLabel_->text(), "00:00:05");
}

TEST_F(Playback, TickMovesBarAndElapsedTimeUntilTheNextSelectIsPlayed)
{
    Select(kFive);
    PlayUntil(1300);
    window->player_->Pause();
    QTest::qWait(300);  // the output's last buffered moment still counts right after the pause
    const int position = window->player_->Position();

    window->onTick();
    EXPECT_EQ(window->seekBar_->value(), position);
    EXPECT_EQ(window->elapsedLabel_->text(), "00:00:01");

    Select(kShort);
    EXPECT_EQ(window->elapsedLabel_->text(), "00:00:01") << "the old elapsed time stays until Play";
    EXPECT_EQ(window->seekBar_->value(), 1000) << "the bar's position is held within the new range";
    window->onTick();
    EXPECT_EQ(window->elapsedLabel_->text(), "00:00:01") << "stopped: the tick does nothing";
    window->player_->Play();
    window->onTick();
    EXPECT_LT(window->seekBar_->value(), 1000);
    EXPECT_EQ(window->elapsedLabel_->text(), "00:00:00");
}

TEST_F(Playback, HoverShowsTheTimeUnderThePointerAndLeaveRestoresTheLength)
{
    Select(kLong);
    ASSERT_EQ(window->seekBar_->width(), 455);
    window->player_->Play();
    window->player_->Pause();

    window->onSeekBarHovered(100);
    EXPECT_EQ(window->lengthLabel_->text(), "00:01:40") << "455 s on 455 pixels: a second per pixel";
    window->onSeekBarHovered(-10);
    EXPECT_EQ(window->lengthLabel_->text(), "00:00:-10") << "x is taken as it comes";
    window->onSeekBarLeft();
    EXPECT_EQ(window->lengthLabel_->text(), "00:07:35");

    window->onSeekBarHovered(200);
    window->player_->Stop();
    window->onSeekBarLeft();
    window->onSeekBarHovered(300);
    EXPECT_EQ(window->lengthLabel_->text(), "00:03:20") << "stopped: the hovered time stays";
}

TEST_F(Playback, ClickSeeksThereAndPlays)
{
    Select(kLong);
    window->player_->Play();
    window->player_->Pause();

    QTest::mouseClick(window->seekBar_, Qt::LeftButton, {}, QPoint(200, 12));
    EXPECT_EQ(window->player_->Mode(), mpPlaying) << "a click while paused resumes";
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->player_->Position() > 200'000; }, kWaitMs));

    window->onSeekBarPressed(0);
    EXPECT_EQ(window->player_->Position(), 0);
    EXPECT_EQ(window->player_->Mode(), mpPlaying);
}

TEST_F(Playback, ClickTruncatesTowardZero)
{
    Select(kShort);
    window->player_->Play();
    window->player_->Pause();

    window->onSeekBarPressed(3);  // 1000 * 3 / 455 = 6.59
    EXPECT_EQ(window->player_->Position(), 6);
}

TEST_F(Playback, WhileStoppedHoverAndClickDoNothing)
{
    Select(kFive);

    window->onSeekBarHovered(100);
    window->onSeekBarPressed(100);
    window->onSeekBarLeft();

    EXPECT_EQ(window->lengthLabel_->text(), "00:00:05");
    EXPECT_EQ(window->player_->Mode(), mpStopped);
    EXPECT_EQ(window->player_->Position(), 0);
}

}  // namespace
