#include "core/Clock.h"
#include "platform/Dialogs.h"
#include "ui/uMain.h"

#include <QLabel>
#include <QProgressBar>
#include <QThread>
#include <algorithm>

namespace nuv {

namespace {

QString ClockLabel(int ms)
{
    return QString::fromStdString(ClockText(ms));
}

// The bar, the labels and the seek answer only while a medium is playing or paused and
// has a length; the conditions are asked in this order, the player afresh each time.
bool PlayerActive(const TfrmMain& window)
{
    const bool engaged = window.MediaPlayer->Mode() == mpPaused || window.MediaPlayer->Mode() == mpPlaying;
    return engaged && window.progPlay->maximum() > 0 && window.MediaPlayer->Length() > 0;
}

// A progress bar keeps its position within a new range, as the window expects; Qt's would
// drop it.
void SetBarRange(QProgressBar& bar, int maximum)
{
    const int shown = bar.value();
    bar.setRange(0, maximum);
    if (shown >= 0)
        bar.setValue(std::min(shown, maximum));
}

}  // namespace

void TfrmMain::btnPlayClick()
{
    const int i = SelectedItem();
    if (i < 0) {
        Dialogs::ShowMessage("List is empty.");
        return;
    }
    // A copy: the message boxes below run an event loop, and a reload there would rebuild items.
    const Episode episode = items[static_cast<std::size_t>(i)];
    if (!ProbeEnclosure(episode.url))
        return;

    bool opened = false;
    try {
        if (MediaPlayer->Mode() == mpPlaying || MediaPlayer->Mode() == mpPaused) {
            MediaPlayer->Stop();
            MediaPlayer->SetPosition(0);
        }
        MediaPlayer->SetNotify(true);
        MediaPlayer->Close();
        MediaPlayer->SetFileName(QString::fromStdString(episode.url));
        MediaPlayer->SetNotify(true);
        MediaPlayer->Open();
        opened = true;
    } catch (...) {
        // Whatever went wrong, the user hears about the sound system; the reason is not shown.
    }
    if (!opened) {
        Dialogs::ShowMessage("MCI Initialize error\nCheck your sound system.");
        return;
    }

    SetBarRange(*progPlay, MediaPlayer->Length());
    lblTimeFull->setText(ClockLabel(MediaPlayer->Length()));
    const QString title = QString::fromStdString(episode.title);
    setWindowTitle(appName + " v" + versionText + " - " + title);
    progPlay->setToolTip(title);
    MediaPlayer->setToolTip(title);
    // Gives the device a moment to settle before the user can press Play; it blocks on purpose.
    QThread::msleep(1000);
    MediaPlayer->SetNotify(true);
}

void TfrmMain::MediaPlayerNotify() {}

void TfrmMain::TimerTimer()
{
    if (!PlayerActive(*this))
        return;
    progPlay->setValue(std::clamp(MediaPlayer->Position(), progPlay->minimum(), progPlay->maximum()));
    lblTimePlay->setText(ClockLabel(MediaPlayer->Position()));
    if (taskbar) {
        // The bar's ints widened with their sign, as the taskbar takes 64-bit values.
        const auto widen = [](int value) { return static_cast<quint64>(static_cast<qint64>(value)); };
        taskbar->SetProgressValue(widen(progPlay->value()), widen(progPlay->maximum()));
    }
}

void TfrmMain::progPlayMouseMove(int x)
{
    if (!PlayerActive(*this))
        return;
    lblTimeFull->setText(ClockLabel(PointerToTime(MediaPlayer->Length(), x, progPlay->width())));
}

void TfrmMain::progPlayMouseLeave()
{
    if (!PlayerActive(*this))
        return;
    lblTimeFull->setText(ClockLabel(MediaPlayer->Length()));
}

void TfrmMain::progPlayMouseDown(int x)
{
    if (!PlayerActive(*this))
        return;
    const int target = PointerToTime(MediaPlayer->Length(), x, progPlay->width());
    MediaPlayer->SetNotify(true);
    MediaPlayer->SetPosition(target);
    MediaPlayer->Play();
}

}  // namespace nuv
