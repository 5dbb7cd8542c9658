#include "core/Clock.h"
#include "platform/Dialogs.h"
#include "ui/MainWindow.h"

#include <QLabel>
#include <QProgressBar>
#include <QThread>
#include <algorithm>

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
    const bool engaged = player_->Mode() == mpPaused || player_->Mode() == mpPlaying;
    return engaged && seekBar_->maximum() > 0 && player_->Length() > 0;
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
    if (!probeEnclosure(episode.url))
        return;

    bool opened = false;
    try {
        if (player_->Mode() == mpPlaying || player_->Mode() == mpPaused) {
            player_->Stop();
            player_->SetPosition(0);
        }
        player_->SetNotify(true);
        player_->Close();
        player_->SetFileName(QString::fromStdString(episode.url));
        player_->SetNotify(true);
        player_->Open();
        opened = true;
    } catch (...) {
        // Whatever went wrong, the user hears about the sound system; the reason is not shown.
    }
    if (!opened) {
        Dialogs::showMessage("MCI Initialize error\nCheck your sound system.");
        return;
    }

    setBarRange(*seekBar_, player_->Length());
    lengthLabel_->setText(clockLabel(player_->Length()));
    const QString title = QString::fromStdString(episode.title);
    setWindowTitle(appName_ + " v" + versionText_ + " - " + title);
    seekBar_->setToolTip(title);
    player_->setToolTip(title);
    // Gives the device a moment to settle before the user can press Play; the window stays alive
    // but takes no input meanwhile.
    waitFor([] { QThread::msleep(1000); });
    player_->SetNotify(true);
}

void MainWindow::onPlayerNotified() {}

void MainWindow::onTick()
{
    if (!playerActive())
        return;
    seekBar_->setValue(std::clamp(player_->Position(), seekBar_->minimum(), seekBar_->maximum()));
    elapsedLabel_->setText(clockLabel(player_->Position()));
    if (taskbar_) {
        // The bar's ints widened with their sign, as the taskbar takes 64-bit values.
        const auto widen = [](int value) { return static_cast<quint64>(static_cast<qint64>(value)); };
        taskbar_->setProgress(widen(seekBar_->value()), widen(seekBar_->maximum()));
    }
}

void MainWindow::onSeekBarHovered(int x)
{
    if (!playerActive())
        return;
    lengthLabel_->setText(clockLabel(pointerToTime(player_->Length(), x, seekBar_->width())));
}

void MainWindow::onSeekBarLeft()
{
    if (!playerActive())
        return;
    lengthLabel_->setText(clockLabel(player_->Length()));
}

void MainWindow::onSeekBarPressed(int x)
{
    if (!playerActive())
        return;
    const int target = pointerToTime(player_->Length(), x, seekBar_->width());
    player_->SetNotify(true);
    player_->SetPosition(target);
    player_->Play();
}

}  // namespace nuv
