// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/player/PlayerEngine.h"

#include "core/Error.h"
#include "platform/player/detail/PlayerEngineImpl.h"

#include <algorithm>
#include <utility>

namespace nuv {

namespace {

// mpv's own ceiling (its volume-max option), set explicitly so that the clamp below matches it.
constexpr double kMaximumVolumePercent = 130.0;

}  // namespace

PlayerEngine::PlayerEngine(const QString& audioOutput, QObject* parent)
    : QObject(parent), impl_(std::make_unique<Impl>(*this, audioOutput))
{
}

// Defaulted here rather than in the header, where Impl is only declared: its unique_ptr can be
// destroyed only where the type is complete.
PlayerEngine::~PlayerEngine() = default;

bool PlayerEngine::setNetworkTimeout(std::chrono::milliseconds timeout)
{
    // Kept only as mpv took it: the end of a silent stream is judged by it.
    if (impl_->mpv.started() && !impl_->mpv.setNetworkTimeout(timeout))
        return false;
    // Before the start there is no player to refuse the value, so it is simply stored; afterwards
    // it is stored only once mpv has accepted it.
    impl_->settings.networkTimeout = timeout;
    return true;
}

bool PlayerEngine::setCaFile(const QString& file)
{
    if (impl_->mpv.started() && !impl_->mpv.setText("tls-ca-file", file.toStdString()))
        return false;
    impl_->settings.caFile = file.toStdString();
    return true;
}

void PlayerEngine::setOutagePatience(std::chrono::milliseconds retryInterval, std::chrono::milliseconds limit)
{
    impl_->retryInterval = retryInterval;
    impl_->outageLimit = limit;
}

void PlayerEngine::open(const QString& url)
{
    Impl& p = *impl_;
    // The event loop runs while a medium opens, so a second call can arrive from inside the first.
    // It is turned away before unload(), which would pull the medium out from under the open in
    // progress.
    if (p.openWait)
        throw Error("The player is still opening another medium.");
    p.unload();
    // Set before load(), so url() names the medium last asked for even when load() throws and the
    // two show calls are skipped.
    p.url = url;
    p.stopped = true;
    p.load();
    p.showState();
    p.showLength();
}

void PlayerEngine::close()
{
    impl_->unload();
}

QString PlayerEngine::url() const
{
    return impl_->url;
}

PlayerEngine::State PlayerEngine::state() const
{
    return impl_->state();
}

bool PlayerEngine::canPlay() const
{
    const State now = state();
    return now == State::Stopped || now == State::Paused;
}

bool PlayerEngine::canPause() const
{
    return state() == State::Playing;
}

bool PlayerEngine::canStop() const
{
    const State now = state();
    return now == State::Playing || now == State::Paused;
}

bool PlayerEngine::reconnecting() const
{
    return impl_->waiting;
}

void PlayerEngine::play()
{
    Impl& p = *impl_;
    if (!canPlay() || p.openWait)
        return;
    if (p.lost) {
        p.resume();
        return;
    }
    // The session runs mpv with keep-open, which holds a finished medium at its end; releasing the
    // pause there would play nothing, so it rewinds first.
    if (p.told.atEnd)
        p.seekTo(0);
    p.setPaused(false);
    p.stopped = false;
    p.showState();
}

void PlayerEngine::pause()
{
    Impl& p = *impl_;
    if (!canPause() || p.openWait)
        return;
    p.setWaiting(false);  // Play asks the server again
    p.setPaused(true);
    // Pause and Stop both leave mpv paused; this flag is what tells them apart.
    p.stopped = false;
    p.showState();
}

void PlayerEngine::stop()
{
    Impl& p = *impl_;
    if (!canStop() || p.openWait)
        return;
    // There are three ways to rewind: a lost medium only has its kept place changed, one that
    // cannot seek is unloaded and recorded as lost at 0, and the rest seek.
    if (p.lost) {
        // Play opens the medium again anyway, so its start is always within reach.
        p.setWaiting(false);
        p.lost->place = 0;
        emit seeked(0);
    } else if (!p.canSeek()) {
        // A stream that cannot seek cannot rewind either: it is let go, and Play opens it again
        // from its start.
        const Impl::Lost start{0, p.length(), false};
        p.setPaused(true);
        p.mpv.command({"stop"});
        p.forget();
        // Assigned after forget(), so nothing cleared there can take the new record with it.
        // play() finds it and goes through resume() instead of releasing the pause.
        p.lost = start;
        // No seek reaches mpv on this path, so the rewind is announced by hand.
        emit seeked(0);
    } else {
        p.setPaused(true);
        p.seekTo(0);
    }
    p.stopped = true;
    p.showState();
}

PlayerEngine::Wait PlayerEngine::wait() const
{
    return impl_->shownWait;
}

int PlayerEngine::bufferedUntil() const
{
    return impl_->bufferedUntil;
}

int PlayerEngine::length() const
{
    return impl_->length();
}

int PlayerEngine::position() const
{
    return impl_->position();
}

bool PlayerEngine::canSeek() const
{
    return impl_->canSeek();
}

void PlayerEngine::seek(int ms)
{
    // A lost medium takes a seek too: it is no longer loaded, but has a place to go on from.
    if ((impl_->open || impl_->lost) && !impl_->openWait)
        impl_->seekTo(ms);
}

double PlayerEngine::speed() const
{
    // What mpv last told wins; the stored setting answers until then.
    return impl_->told.speed.value_or(impl_->settings.speed);
}

void PlayerEngine::setSpeed(double speed)
{
    Impl& p = *impl_;
    if (speed <= 0)
        return;
    // With mpv running, an accepted speed is noted at once, so speed() is right before mpv's own
    // report arrives. Before the start the setting is swapped and compared: from 1.0, setting 1.5
    // twice signals once.
    if (p.mpv.started()) {
        if (p.mpv.setNumber("speed", speed))
            p.told.speed = speed;
    } else if (speed != std::exchange(p.settings.speed, speed)) {
        emit speedChanged(speed);
    }
}

double PlayerEngine::volume() const
{
    return impl_->told.volumePercent.value_or(impl_->settings.volumePercent) / 100.0;
}

void PlayerEngine::setVolume(double volume)
{
    Impl& p = *impl_;
    // mpv counts in percent: 1.5 becomes 150 and is cut to 130, which volume() gives back as 1.3;
    // -0.2 becomes 0.
    const double percent = std::clamp(volume * 100.0, 0.0, kMaximumVolumePercent);
    if (p.mpv.started()) {
        if (p.mpv.setNumber("volume", percent))
            p.told.volumePercent = percent;
    } else if (percent != std::exchange(p.settings.volumePercent, percent)) {
        emit volumeChanged(percent / 100.0);
    }
}

}  // namespace nuv
