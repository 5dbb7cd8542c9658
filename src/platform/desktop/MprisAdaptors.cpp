// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/desktop/MprisAdaptors.h"

#include "platform/desktop/MediaControls.h"
#include "platform/player/PlayerEngine.h"

#include <algorithm>
#include <limits>

namespace nuv {

namespace {

constexpr qlonglong kMicrosecondsPerMs = 1000;

}  // namespace

MprisRootAdaptor::MprisRootAdaptor(MediaControls& controls) : QDBusAbstractAdaptor(&controls), controls_(controls) {}

QString MprisRootAdaptor::desktopEntry() const
{
    return controls_.desktopId_;
}

void MprisRootAdaptor::Raise()
{
    emit controls_.raiseRequested();
}

MprisPlayerAdaptor::MprisPlayerAdaptor(MediaControls& controls) : QDBusAbstractAdaptor(&controls), controls_(controls)
{
    // Clients work out the position themselves during playback, so a jump has to be told. The
    // 64-bit constant widens the product, which would not fit an int for long episodes.
    connect(&controls_.engine_, &PlayerEngine::seeked, this, [this](int ms) { emit Seeked(ms * kMicrosecondsPerMs); });
}

QString MprisPlayerAdaptor::playbackStatus() const
{
    return controls_.playbackStatus();
}

double MprisPlayerAdaptor::rate() const
{
    return controls_.engine_.speed();
}

// A rate of 0 is how some clients ask for a pause.
void MprisPlayerAdaptor::setRate(double rate)
{
    // Rates outside 0.5 to 3.0 are ignored, not clamped: 4.0 leaves the speed as it is, and NaN
    // fails both comparisons.
    if (rate == 0.0)
        controls_.engine_.pause();
    else if (rate >= kMinimumRate && rate <= kMaximumRate)
        controls_.engine_.setSpeed(rate);
}

QVariantMap MprisPlayerAdaptor::metadata() const
{
    return controls_.metadata();
}

double MprisPlayerAdaptor::volume() const
{
    return controls_.engine_.volume();
}

void MprisPlayerAdaptor::setVolume(double volume)
{
    controls_.engine_.setVolume(volume);
}

qlonglong MprisPlayerAdaptor::position() const
{
    return controls_.engine_.position() * kMicrosecondsPerMs;
}

bool MprisPlayerAdaptor::hasMedium() const
{
    return controls_.hasMedium();
}

bool MprisPlayerAdaptor::canSeek() const
{
    return controls_.engine_.canSeek();
}

void MprisPlayerAdaptor::Play()
{
    controls_.engine_.play();
}

void MprisPlayerAdaptor::Pause()
{
    controls_.engine_.pause();
}

void MprisPlayerAdaptor::PlayPause()
{
    PlayerEngine& engine = controls_.engine_;
    if (engine.canPause())
        engine.pause();
    else
        engine.play();
}

void MprisPlayerAdaptor::Stop()
{
    controls_.engine_.stop();
}

// Back past the start goes to the start; past the end would be the next track, and there is none.
// An offset near the ends of its range saturates rather than wrapping round.
void MprisPlayerAdaptor::Seek(qlonglong offset)
{
    if (!canSeek())
        return;
    qlonglong target = 0;
    // The sum is stored in `target` unless it overflows. At 60 s, an offset of -90 s gives -30 s
    // and so the start; with a length of 80 s, +30 s gives 90 s and is ignored.
    if (__builtin_add_overflow(position(), offset, &target))
        target = offset > 0 ? std::numeric_limits<qlonglong>::max() : 0;
    target = std::max<qlonglong>(0, target);
    if (target > controls_.engine_.length() * kMicrosecondsPerMs)
        return;
    // Dividing drops the part below a millisecond: 1999 becomes 1.
    controls_.engine_.seek(static_cast<int>(target / kMicrosecondsPerMs));
}

void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath& trackId, qlonglong position)
{
    // The id ties the request to the episode the client saw, so a late one for the previous
    // episode is dropped.
    if (!canSeek() || trackId.path() != controls_.trackId())
        return;
    // Unlike in Seek, a negative position is ignored and not moved to the start.
    if (position < 0 || position > controls_.engine_.length() * kMicrosecondsPerMs)
        return;
    controls_.engine_.seek(static_cast<int>(position / kMicrosecondsPerMs));
}

}  // namespace nuv
