// SPDX-License-Identifier: GPL-3.0-or-later

// What libmpv's events change in the player's model: what it tells is kept, and an end is judged a
// real one, a lost connection or a medium that cannot be played.

#include "platform/player/detail/PlayerEngineImpl.h"

#include <QEventLoop>
#include <algorithm>

namespace nuv {

namespace {

using Kind = MpvEvent::Kind;
using Property = MpvEvent::Property;

}  // namespace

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
        reading.complaintAt.start();
        reading.answerAt.invalidate();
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
    // The end of the file is told as the reading stops, or just before.
    if (reading.stopped ? reading.endedInSilence : silentSinceData())
        return true;
    const int total = length();
    // Without a size, a length beyond what arrived was read from the medium's header, not
    // estimated from the size: an end short of it came too soon, though nothing was said.
    if (!told.sized && total > 0 && position() < total - kEndSlackMs)
        return true;
    if (networkComplaint.empty() || complaintAnswered())
        return false;
    return total == 0 || position() < total - kEndSlackMs;
}

void PlayerEngine::Impl::fileEnded(const MpvEvent& event)
{
    if (event.entry != entry)
        return;  // a medium closed earlier
    if (!open) {
        loadFailure = event.failed ? event.text : "the medium was closed";
        loadUnreadable = event.unreadable;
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
        case Property::FileSize:
            if (ours)
                told.sized = event.number.has_value();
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

void PlayerEngine::Impl::propertyChanged(const MpvEvent& event)
{
    // keep-open pauses the player by itself once it has played all it could. When that was nothing,
    // mpv may not call it the end of the file at all.
    const bool haltedItself = event.property == Property::Pause && event.flag.value_or(false) && !told.paused;
    if (!remember(event))
        return;
    switch (event.property) {
        case Property::Pause:
            if (haltedItself && open && nothingDecoded()) {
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
        case Property::CacheIdle:
            readingChanged(event.flag.value_or(false));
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

void PlayerEngine::Impl::readingChanged(bool idle)
{
    reading.stopped = idle;
    reading.endedInSilence = idle && open && silentSinceData();
    if (idle && reading.answerAt.isValid() && !reading.answerAt.hasExpired(kFlushMs))
        reading.answerAt.invalidate();  // the frames held back until the end, not data
    if (!idle) {
        reading.lastArrival.start();
        reading.arrivalBefore.invalidate();
    }
}

bool PlayerEngine::Impl::silentSinceData() const
{
    // Once it knows the stream has ended, the demuxer hands on the frames it held back: the end of
    // the cache grows once more just as the reading stops, with no data arriving.
    const QElapsedTimer& arrived =
        reading.lastArrival.isValid() && !reading.lastArrival.hasExpired(kFlushMs) && reading.arrivalBefore.isValid()
            ? reading.arrivalBefore
            : reading.lastArrival;
    // A real end comes with the last data. Half the network timeout leaves room for the cache's
    // reports, a few a second, while a read that waited the whole timeout for data is past it.
    const auto silenceLimit = settings.networkTimeout / 2;
    return arrived.isValid() && arrived.hasExpired(silenceLimit.count());
}

bool PlayerEngine::Impl::haltedShort()
{
    if (cutShort())
        interrupted({});
    else if (nothingDecoded())
        unplayable();
    else
        return false;
    return true;
}

void PlayerEngine::Impl::unplayable()
{
    const std::string why = noAudio();
    unload();
    emit owner.playbackFailed(QString::fromStdString(why));
}

std::string PlayerEngine::Impl::noAudio() const
{
    const std::string why = "none of the medium's audio could be decoded";
    return mediumComplaint.empty() ? why : why + " (" + mediumComplaint + ")";
}

}  // namespace nuv
