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
    if (!open)
        return State::Closed;
    if (!told.paused)
        return State::Playing;
    return stopped || told.atEnd ? State::Stopped : State::Paused;
}

bool PlayerEngine::Impl::canSeek() const
{
    if (lost)
        return lost->seekable;
    return open && (told.seekable.value_or(false) || told.partlySeekable.value_or(false));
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
    emit owner.stateChanged(now);
    // Paused, the listeners follow the position's moves from where it stands now.
    if (now == State::Paused)
        emit owner.positionMoved(position());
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
    if (!crawling && !told.pausedForCache && !told.seeking)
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
    // Playing can also crawl along as the data comes, without mpv pausing for it: then the
    // position keeps close behind the end of what has arrived, short of the medium's end. Judged
    // as data arrives, not as the position moves between arrivals.
    crawling = until > 0 && until < length() - kEndSlackMs && until - position() < kStarvedMs;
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
    ended = false;
    if (told.atEnd) {
        told.atEnd = false;
        leavingEnd = true;
    }
}

int PlayerEngine::Impl::position() const
{
    if (lost)
        return lost->place;
    if (!open)
        return 0;
    // At its end, a medium is at its length, though mpv may tell its last moment after the end.
    if (ended && duration > 0)
        return duration;
    if (seekTarget && !seekIssued.hasExpired(kSeekPickupMs))
        return *seekTarget;
    return std::max(0, told.position.value_or(0));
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
            // mpv now tells the target as its position.
            if (seekTarget)
                told.position = *std::exchange(seekTarget, std::nullopt);
            break;
        case Kind::PlaybackRestarted:
            restarted = started;  // events come in order, so one after our start is ours
            seekTarget.reset();
            leavingEnd = false;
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
    } else {
        mediumComplaint = text;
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
    if (event.failed) {
        interrupted(event.text);
        return;
    }
    if (haltedShort())
        return;
    forget();
    showState();
    showLength();
}

bool PlayerEngine::Impl::remember(const MpvEvent& event)
{
    // Before the medium being opened has started, a position told is still the last medium's.
    const bool ours = open || started;
    switch (event.property) {
        case Property::Pause:
            told.paused = event.flag.value_or(true);
            break;
        case Property::EofReached:
            if (event.flag.value_or(false) && leavingEnd)
                return false;
            leavingEnd = leavingEnd && event.flag.value_or(false);
            told.atEnd = event.flag.value_or(false);
            break;
        case Property::Seekable:
            told.seekable = event.flag;
            break;
        case Property::PartiallySeekable:
            told.partlySeekable = event.flag;
            break;
        case Property::PausedForCache:
            told.pausedForCache = event.flag.value_or(false);
            break;
        case Property::Seeking:
            told.seeking = event.flag.value_or(false);
            break;
        case Property::Position:
            // An open medium keeps the last place it told, as it keeps its length. The target of a
            // seek, kept when mpv took it up, is told again once it lands: no move.
            if (!ours || !event.number || told.position == milliseconds(*event.number))
                return false;
            told.position = milliseconds(*event.number);
            break;
        case Property::Speed:
            told.speed = event.number;
            break;
        case Property::Volume:
            told.volumePercent = event.number;
            break;
        case Property::AudioOutput:
            told.audioOutput = event.value.value_or(std::string());
            break;
        case Property::AudioPts:
            // Gone again while a seek loads; what counts is that a frame decoded at all.
            if (ours && event.number)
                told.audioDecoded = true;
            break;
        default:
            break;
    }
    return true;
}

void PlayerEngine::Impl::setPaused(bool paused)
{
    mpv.setFlag("pause", paused);
    told.paused = paused;
}

void PlayerEngine::Impl::propertyChanged(const MpvEvent& event)
{
    // keep-open pauses the player by itself once it has played all it could. When that was nothing,
    // mpv may not call it the end of the file at all.
    const bool haltedItself = event.property == Property::Pause && event.flag.value_or(false) && !told.paused;
    if (!remember(event))
        return;
    switch (event.property) {
        case Property::Pause:
            if (haltedItself && open && !told.audioDecoded) {
                haltedShort();
                return;
            }
            break;
        case Property::EofReached:
            if (open && told.atEnd) {
                if (haltedShort())
                    return;
                setPaused(true);  // the end is a halt, whatever keep-open did
                stopped = true;
                ended = true;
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
        case Property::Seekable:
        case Property::PartiallySeekable:
            // Told while the medium opens too; gone once it has been let go.
            if (entry && told.seekable && told.partlySeekable)
                resumable = *told.seekable && !*told.partlySeekable;  // only within what is cached otherwise
            break;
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

bool PlayerEngine::Impl::haltedShort()
{
    if (cutShort())
        interrupted({});
    else if (!told.audioDecoded)
        unplayable();
    else
        return false;
    return true;
}

void PlayerEngine::Impl::unplayable()
{
    std::string why = "none of the medium's audio could be decoded";
    if (!mediumComplaint.empty())
        why += " (" + mediumComplaint + ")";
    unload();
    emit owner.playbackFailed(QString::fromStdString(why));
}

PlayerEngine::Impl::Lost PlayerEngine::Impl::letGo()
{
    // The last place and length told; an unload before any was told keeps where the complaint came.
    const bool known = told.position.has_value() && duration > 0;
    const Lost kept{known ? position() : placeAtComplaint, known ? length() : lengthAtComplaint, canSeek()};
    setPaused(true);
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
