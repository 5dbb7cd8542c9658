// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/Clock.h"
#include "platform/net/EpisodeAddress.h"
#include "platform/player/PlayerEngine.h"
#include "ui/Dialogs.h"
#include "ui/MainWindow.h"
#include "ui/PlayerBar.h"
#include "ui/TitleDirection.h"

#include <QLabel>
#include <QProgressBar>
#include <QThread>
#include <algorithm>
#include <exception>

namespace nuv {

namespace {

QString clockLabel(int ms)
{
    return QString::fromStdString(clockText(ms));
}

// A progress bar keeps its position within a new range, as the window expects; Qt's would
// drop it.
void setBarRange(QProgressBar& bar, int maximum)
{
    const int shown = bar.value();
    bar.setRange(0, maximum);
    if (shown >= 0)
        bar.setValue(std::min(shown, maximum));
}

}  // namespace

// The conditions are asked in this order, the player afresh each time.
bool MainWindow::playerActive() const
{
    const bool engaged =
        player_->state() == PlayerEngine::State::Paused || player_->state() == PlayerEngine::State::Playing;
    return engaged && seekBar_->maximum() > 0 && player_->length() > 0;
}

void MainWindow::onSelectClicked()
{
    const int i = selectedIndex();
    if (i < 0) {
        Dialogs::showMessage("List is empty.");
        return;
    }
    // A copy: the message boxes below run an event loop, and a reload there would rebuild episodes_.
    const Episode episode = episodes_[static_cast<std::size_t>(i)];
    const Podcast podcast = podcast_;
    // The check and the player ask for the same address.
    const std::string address = episodeAddress(episode.url, settings_.feedUrl.toStdString());
    if (!probeEnclosure(address))
        return;

    const QString url = QString::fromStdString(address);
    bool opened = false;
    QString reason;
    try {
        // Opening lets the event loop run; no action may start inside it.
        const WaitMark waiting(*this);
        if (player_->canStop())
            player_->stop();  // which rewinds
        player_->open(url);
        opened = true;
    } catch (const std::exception& e) {
        reason = QString::fromUtf8(e.what());
    } catch (...) {
    }
    if (!opened) {
        // Whatever went wrong, the message names the sound system; the player's reason waits
        // behind Show Details.
        Dialogs::showMessage("MCI Initialize error\nCheck your sound system.", reason);
        return;
    }

    setBarRange(*seekBar_, player_->length());
    lengthLabel_->setText(clockLabel(player_->length()));
    const QString title = QString::fromStdString(episode.title).simplified();
    // The caption starts with the program's name, so it runs left to right whatever the title does.
    setWindowTitle(appName_ + " v" + versionText_ + " - " + inOwnDirection(title, Qt::LeftToRight));
    // The title as a hint that is never shown on hover, yet read out by a screen reader.
    seekBar_->setAccessibleDescription(title);
    playerBar_->setAccessibleDescription(title);
    if (mediaControls_) {
        mediaControls_->setPodcast(podcast);
        mediaControls_->setTrack(title, url);
    }
    // Gives the device a moment to settle before the user can press Play; the window stays alive
    // but takes no input meanwhile.
    waitFor([] { QThread::msleep(1000); });
}

void MainWindow::onTick()
{
    if (!playerActive())
        return;
    seekBar_->setValue(std::clamp(player_->position(), seekBar_->minimum(), seekBar_->maximum()));
    elapsedLabel_->setText(clockLabel(player_->position()));
    if (taskbar_) {
        // The bar's ints widened with their sign, as the taskbar takes 64-bit values.
        const auto widen = [](int value) { return static_cast<quint64>(static_cast<qint64>(value)); };
        taskbar_->setProgress(widen(seekBar_->value()), widen(seekBar_->maximum()));
    }
}

// Paused, the clock stands still; the displays catch up when the player says the position moved,
// once for each place it comes to.
void MainWindow::onPositionMoved(int ms)
{
    if (ms != seekBar_->value())
        onTick();
}

// A length estimated from the bytes read so far is estimated again as more arrive; the bar and the
// clock follow it. A close or a failed open leaves them as they were, for the next Select to set.
void MainWindow::onLengthChanged(int ms)
{
    if (ms <= 0 || player_->state() == PlayerEngine::State::Closed)
        return;
    setBarRange(*seekBar_, ms);
    if (!seekBar_->underMouse())  // which shows the time under the pointer instead
        lengthLabel_->setText(clockLabel(ms));
}

void MainWindow::onSeekBarHovered(int x)
{
    if (!playerActive())
        return;
    lengthLabel_->setText(clockLabel(pointerToTime(player_->length(), x, seekBar_->width())));
}

void MainWindow::onSeekBarLeft()
{
    if (!playerActive())
        return;
    lengthLabel_->setText(clockLabel(player_->length()));
}

void MainWindow::onSeekBarPressed(int x)
{
    if (!playerActive())
        return;
    const int target = pointerToTime(player_->length(), x, seekBar_->width());
    player_->seek(target);
    player_->play();
}

// The end of a drag that began with a press: one more seek, to where the pointer let go.
void MainWindow::onSeekBarReleased(int x)
{
    if (!playerActive())
        return;
    player_->seek(pointerToTime(player_->length(), x, seekBar_->width()));
}

void MainWindow::onPlayPausePressed()
{
    if (player_->canPause())
        player_->pause();
    else
        player_->play();  // which does nothing when nothing is open
}

void MainWindow::onSeekStepRequested(int ms)
{
    if (!playerActive())
        return;
    onSeekRequested(player_->position() + ms);
}

// Keeps playing or paused as it was. The bar and the clock show the new place at once, so that
// a screen reader reads it back.
void MainWindow::onSeekRequested(int ms)
{
    if (!playerActive())
        return;
    player_->seek(std::clamp(ms, 0, player_->length()));
    onTick();
}

// The place is kept: Play opens the episode again there.
void MainWindow::onConnectionLost(const QString& reason)
{
    Dialogs::showMessage("The connection to the episode was lost.", reason);
}

// The medium opened, yet none of it plays: the same words as an open that fails.
void MainWindow::onPlaybackFailed(const QString& reason)
{
    Dialogs::showMessage("MCI Initialize error\nCheck your sound system.", reason);
}

void MainWindow::onRaiseRequested()
{
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}

}  // namespace nuv
