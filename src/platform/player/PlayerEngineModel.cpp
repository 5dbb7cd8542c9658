// SPDX-License-Identifier: GPL-3.0-or-later

// The player's state, its seek bookkeeping, and what it tells its listeners.

#include "platform/player/detail/PlayerEngineImpl.h"

#include <algorithm>
#include <utility>

namespace nuv {

namespace {

// mpv takes up a seek on its next turn and from then on reports the target as its position;
// until it does, its position still tells the old place. A seek it has not taken up by then
// was dropped.
constexpr qint64 kSeekPickupMs = 500;

// Less than this arrived beyond the position, and the player runs dry.
constexpr int kStarvedMs = 1000;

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
    if (until > bufferedUntil) {
        complaintUnanswered = false;
        reading.arrivalBefore = reading.lastArrival;
        reading.lastArrival.start();
        if (reading.complaintAt.isValid() && reading.complaintAt.hasExpired(kAnswerAfterMs) &&
            !reading.answerAt.isValid())
            reading.answerAt.start();
    }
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
    fromStart = fromStart && ms == 0;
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
    reading = {};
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

void PlayerEngine::Impl::setPaused(bool paused)
{
    // What mpv refused stays as it last told it.
    if (mpv.setFlag("pause", paused))
        told.paused = paused;
}

}  // namespace nuv
