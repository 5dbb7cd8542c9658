// SPDX-License-Identifier: GPL-3.0-or-later

// The player's state, its seek bookkeeping, and what libmpv's events change in them.

#include "platform/player/detail/PlayerEngineImpl.h"

#include <QEventLoop>
#include <algorithm>
#include <cmath>
#include <utility>

namespace nuv {

namespace {

using Kind = MpvEvent::Kind;
using Property = MpvEvent::Property;

// mpv takes up a seek on its next turn and from then on reports the target as its position;
// until it does, its position still tells the old place. A seek it has not taken up by then
// was dropped.
constexpr qint64 kSeekPickupMs = 500;

// How far before its length a medium may end and still have ended, as lengths read from a header
// or estimated from a bit rate are not exact.
constexpr int kEndSlackMs = 1500;

// Less than this arrived beyond the position, and the player runs dry.
constexpr int kStarvedMs = 1000;

int milliseconds(double seconds)
{
    return static_cast<int>(std::llround(seconds * 1000.0));
}

}  // namespace

PlayerEngine::State PlayerEngine::Impl::state() const
{
    if (lost)
        return waiting ? State::Playing : stopped ? State::Stopped : State::Paused;
    if (!open || mpv.flag("idle-active").value_or(true))
        return State::Closed;  // idle: the medium broke off and mpv has unloaded it
    if (!mpv.flag("pause").value_or(true))
        return State::Playing;
    return stopped || mpv.flag("eof-reached").value_or(false) ? State::Stopped : State::Paused;
}

bool PlayerEngine::Impl::canSeek() const
{
    if (lost)
        return lost->seekable;
    return open && (mpv.flag("seekable").value_or(false) || mpv.flag("partially-seekable").value_or(false));
}

void PlayerEngine::Impl::showState()
{
    const bool seekable = canSeek();
    if (seekable != shownSeekable) {
        shownSeekable = seekable;
        emit owner.canSeekChanged(seekable);
    }
    showWait();
    const State now = state();
    if (now == shownState)
        return;
    shownState = now;
    mpv.watchPosition(now == State::Paused);
    emit owner.stateChanged(now);
}

void PlayerEngine::Impl::showLength()
{
    const int now = length();
    if (now != std::exchange(shownLength, now))
        emit owner.lengthChanged(now);
}

PlayerEngine::Wait PlayerEngine::Impl::wait() const
{
    // Riding out an outage, the medium is asked for again and again, still Playing.
    if (waiting)
        return Wait::Reconnecting;
    if (openWait)
        return Wait::Buffering;
    if (state() != State::Playing)
        return Wait::None;
    // Playing can also crawl along as the data comes, without mpv pausing for it: then the
    // position keeps close behind the end of what has arrived, short of the medium's end.
    const int total = length();
    const bool starved =
        bufferedUntil > 0 && bufferedUntil < total - kEndSlackMs && bufferedUntil - position() < kStarvedMs;
    if (!starved && !mpv.flag("paused-for-cache").value_or(false) && !mpv.flag("seeking").value_or(false))
        return Wait::None;
    return complaintUnanswered ? Wait::Reconnecting : Wait::Buffering;
}

void PlayerEngine::Impl::showWait()
{
    const Wait now = wait();
    if (now != std::exchange(shownWait, now))
        emit owner.waitChanged(now);
}

void PlayerEngine::Impl::showBuffered(std::optional<double> seconds)
{
    const int until = entry != 0 && seconds ? std::max(0, milliseconds(*seconds)) : 0;
    // Data has come since the network layer complained: the server is back.
    if (until > bufferedUntil)
        complaintUnanswered = false;
    if (until != std::exchange(bufferedUntil, until))
        emit owner.bufferedUntilChanged(until);
    showWait();
}

void PlayerEngine::Impl::seekTo(int ms)
{
    if (!canSeek())
        return;
    ms = std::max(0, ms);  // mpv counts a negative target from the end
    if (lost) {
        lost->place = std::min(ms, lost->length);
        emit owner.seeked(lost->place);
        if (waiting)
            retry.start(0);  // the user wants to hear it now: ask the server at once
        return;
    }
    const std::string target = std::to_string(static_cast<double>(ms) / 1000.0);
    if (!mpv.command({"seek", target.c_str(), "absolute+exact"}))
        return;
    seekTarget = ms;
    seekIssued.start();
}

int PlayerEngine::Impl::position() const
{
    if (lost)
        return lost->place;
    if (!open)
        return 0;
    if (seekTarget && !seekIssued.hasExpired(kSeekPickupMs))
        return *seekTarget;
    return std::max(0, milliseconds(mpv.number("time-pos").value_or(0.0)));
}

int PlayerEngine::Impl::length() const
{
    if (lost)
        return lost->length;
    return open ? duration : 0;
}

void PlayerEngine::Impl::forget()
{
    open = false;
    entry = 0;
    seekTarget.reset();
    complaintUnanswered = false;
    showBuffered(std::nullopt);
}

void PlayerEngine::Impl::unload()
{
    if (!open && !lost)
        return;
    if (open)
        mpv.command({"stop"});
    forget();
    lost.reset();
    setWaiting(false);
    outage.invalidate();
    showState();
    showLength();
}

void PlayerEngine::Impl::handle(const MpvEvent& event)
{
    switch (event.kind) {
        case Kind::Log:
            log(event);
            break;
        case Kind::FileStarted:
            started = started || event.entry == entry;
            break;
        case Kind::Seeking:
            seekTarget.reset();  // mpv now reports the target itself
            break;
        case Kind::PlaybackRestarted:
            restarted = started;  // events come in order, so one after our start is ours
            seekTarget.reset();
            // Once open, playback restarts only after a jump; seeks in quick succession may
            // land as one.
            if (open)
                emit owner.seeked(position());
            break;
        case Kind::FileEnded:
            fileEnded(event);
            break;
        case Kind::PropertyChanged:
            propertyChanged(event);
            break;
    }
    if (openWait && openSettled())
        openWait->quit();
}

void PlayerEngine::Impl::log(const MpvEvent& event)
{
    const bool fromLibrary = event.prefix == "ffmpeg";
    const std::string text = fromLibrary ? event.text : event.prefix + ": " + event.text;
    // The network layer speaks as ffmpeg; what it says while the medium loads counts too, as
    // the loading may already fetch much of it.
    if (fromLibrary) {
        networkComplaint = text;
        complaintUnanswered = open;
        if (open) {
            placeAtComplaint = position();
            lengthAtComplaint = length();
        }
    }
    if (firstComplaint.empty() && started && !open)
        firstComplaint = text;
    if (fromLibrary && started && !open && text.rfind("tls: ", 0) == 0)
        secureFailure = true;
}

bool PlayerEngine::Impl::cutShort() const
{
    if (networkComplaint.empty())
        return false;
    const int total = length();
    return total == 0 || position() < total - kEndSlackMs;
}

void PlayerEngine::Impl::fileEnded(const MpvEvent& event)
{
    if (event.entry != entry)
        return;  // a medium closed earlier
    if (!open) {
        loadFailure = event.failed ? event.text : "the medium was closed";
        return;
    }
    if (cutShort() || event.failed) {
        interrupted(event.failed ? event.text : std::string());
        return;
    }
    forget();
    showState();
    showLength();
}

void PlayerEngine::Impl::propertyChanged(const MpvEvent& event)
{
    switch (event.property) {
        case Property::EofReached:
            // Asked again: a Play or a seek may already have left the end behind.
            if (open && event.flag.value_or(false) && mpv.flag("eof-reached").value_or(false)) {
                if (cutShort()) {
                    interrupted({});
                    return;
                }
                mpv.setFlag("pause", true);  // the end is a halt, whatever keep-open did
                stopped = true;
            }
            break;
        case Property::Speed:
            if (event.number)
                emit owner.speedChanged(*event.number);
            break;
        case Property::Volume:
            if (event.number)
                emit owner.volumeChanged(*event.number / 100.0);
            break;
        case Property::Duration:
            // An open medium keeps the last length it told: mpv forgets it as the file goes, before
            // the end of the file is handled.
            if (event.number)
                duration = std::max(0, milliseconds(*event.number));
            else if (!open)
                duration = 0;
            if (open)
                showLength();
            break;
        case Property::CacheEnd:
            showBuffered(event.number);
            break;
        case Property::Seekable: {
            // Told while the medium opens too; gone once it has been let go.
            const auto seekable = mpv.flag("seekable");
            const auto partly = mpv.flag("partially-seekable");
            if (entry && seekable && partly)
                resumable = *seekable && !*partly;  // only within what is cached otherwise
            break;
        }
        case Property::Position:
            // Paused, it still moves now and then: the output's last moment, a seek landing.
            if (shownState == State::Paused)
                emit owner.positionMoved(position());
            break;
        default:
            break;
    }
    showState();
}

PlayerEngine::Impl::Lost PlayerEngine::Impl::letGo()
{
    const bool loaded = mpv.number("time-pos").has_value();
    const Lost kept{loaded ? position() : placeAtComplaint, loaded ? length() : lengthAtComplaint, canSeek()};
    mpv.setFlag("pause", true);
    mpv.command({"stop"});
    forget();
    return kept;
}

void PlayerEngine::Impl::interrupted(const std::string& failure)
{
    // A server without byte ranges would send the medium from its first byte again: what it could
    // not send is lost. Paused, nobody waits for the rest.
    if (resumable && shownState == State::Playing)
        waitForServer();
    else
        loseConnection(failure);
}

void PlayerEngine::Impl::loseConnection(const std::string& failure)
{
    std::string why = networkComplaint.empty() ? failure : networkComplaint;
    if (why.empty())
        why = "the server stopped sending the medium";
    lost = letGo();
    stopped = false;
    showState();
    showLength();
    emit owner.connectionLost(QString::fromStdString(why));
}

void PlayerEngine::Impl::waitForServer()
{
    lost = letGo();
    stopped = false;
    outage.start();
    setWaiting(true);
    showState();
    showLength();
    retry.start(0);
}

void PlayerEngine::Impl::setWaiting(bool on)
{
    if (!on)
        retry.stop();
    if (on != std::exchange(waiting, on))
        emit owner.reconnectingChanged(on);
    showWait();
}

bool PlayerEngine::Impl::stillRidingOut() const
{
    return outage.isValid() && !outage.hasExpired(outageLimit.count());
}

}  // namespace nuv
