// SPDX-License-Identifier: GPL-3.0-or-later

// What the window says while the player waits: for a host slower than the audio, and for one
// that goes away mid-episode and comes back.

#include "FeedServer.h"
#include "platform/player/PlayerEngine.h"
#include "support/Controls.h"
#include "support/DialogScript.h"
#include "support/QtPrinting.h"
#include "ui/MainWindow.h"
#include "ui/SeekBar.h"

#include <gtest/gtest.h>
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace nuv;

namespace {

using tools::Misbehaviour;

// Tone at 44,100 samples of two bytes a second; the player takes in its first 128 KiB before it
// plays, which is a second and a half of it.
constexpr std::uint64_t kAudioBytesPerSecond = 88'200;

class WaitingPlayer : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.start();
        MainSettings settings;
        settings.feedUrl = QString::fromStdString(server.feedUrl());
        settings.audioOutput = "null";
        settings.timeouts = {std::chrono::milliseconds(5000), std::chrono::milliseconds(5000)};
        window = std::make_unique<MainWindow>(settings);
        window->show();
        label = control<QLabel>(*window, "waitLabel");
        player = control<PlayerEngine>(*window, "playerEngine");
    }

    void SelectAndPlay()
    {
        DialogScript dialogs;
        dialogs.press(QMessageBox::Ok);
        control<QPushButton>(*window, "selectButton")->click();
        ASSERT_EQ(dialogs.texts(), QStringList());
        control<QToolButton>(*window, "playButton")->click();
        ASSERT_EQ(player->state(), PlayerEngine::State::Playing);
    }

    // What a screen reader hears of the label, and that it says the same as it shows.
    QString Heard() const
    {
        QAccessibleInterface* view = QAccessible::queryAccessibleInterface(label);
        EXPECT_EQ(view->role(), QAccessible::StaticText);
        const QString name = view->text(QAccessible::Name);
        EXPECT_EQ(name, label->text());
        return name;
    }

    // The label and the link side by side, neither over the other.
    void ExpectBesideTheLink() const
    {
        const QRect link = control<QWidget>(*window, "homepageLink")->geometry();
        EXPECT_FALSE(label->geometry().intersects(link));
        EXPECT_TRUE(window->rect().contains(label->geometry()));
        EXPECT_GE(label->contentsRect().width(), label->fontMetrics().horizontalAdvance("Reconnecting…"));
    }

    tools::FeedServer server{{{"a minute", 1, 60, 44'100}}};
    std::unique_ptr<MainWindow> window;
    QLabel* label = nullptr;
    PlayerEngine* player = nullptr;
};

// Served at half the pace it plays, the episode runs dry: the window says so while the player
// still counts as playing, the bar shows how far the episode has come, and Stop empties the label.
TEST_F(WaitingPlayer, AHostSlowerThanTheAudioSaysBuffering)
{
    server.misbehave("/audio/1.wav", Misbehaviour{.bytesPerSecond = kAudioBytesPerSecond / 2});
    EXPECT_EQ(Heard(), "");
    SelectAndPlay();
    ExpectBesideTheLink();
    auto* bar = control<SeekBar>(*window, "seekBar");
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->buffered() > player->position() + 500; }, 15'000))
        << "what has arrived is shown beyond the position";
    ASSERT_TRUE(QTest::qWaitFor([&] { return label->text() == "Buffering…"; }, 60'000));
    EXPECT_EQ(Heard(), "Buffering…");
    EXPECT_EQ(player->state(), PlayerEngine::State::Playing);
    control<QToolButton>(*window, "stopButton")->click();
    EXPECT_EQ(Heard(), "");
}

TEST_F(WaitingPlayer, AHostThatGoesAwaySaysReconnectingUntilItIsBack)
{
    server.misbehave("/audio/1.wav", Misbehaviour{.bytesPerSecond = kAudioBytesPerSecond * 2});
    SelectAndPlay();
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->position() >= 1000; }, 15'000));
    const int port = server.port();
    server.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return label->text() == "Reconnecting…"; }, 30'000))
        << label->text().toStdString();
    EXPECT_EQ(Heard(), "Reconnecting…");
    EXPECT_EQ(player->state(), PlayerEngine::State::Playing);
    const int held = player->position();

    server.start(port);
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->position() > held + 1000; }, 120'000));
    EXPECT_NE(Heard(), "Reconnecting…");
    // Right after the return it may say Buffering while what has arrived runs ahead again.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Heard().isEmpty(); }, 30'000)) << Heard().toStdString();
}

}  // namespace
