// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The player's model behind PlayerEngine: what is open, its state, the seek under way and the
// place kept after a lost connection. Only the engine's own files include this header.

#include "platform/net/UserAgent.h"
#include "platform/player/MpvSession.h"
#include "platform/player/PlayerEngine.h"

#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>

class QEventLoop;

namespace nuv {

struct PlayerEngine::Impl {
    // How far before its length a medium may end and still have ended, as lengths read from a
    // header or estimated from a bit rate are not exact.
    static constexpr int kEndSlackMs = 1500;
    // How soon after the last growth of the cache the demuxer may stop reading for that growth to
    // have been the frames it held back until the end.
    static constexpr qint64 kFlushMs = 500;
    // How long after the network layer's complaint the cache must grow for the growth to be data
    // that came after it, not data read before it and reported late.
    static constexpr qint64 kAnswerAfterMs = 1000;

    static int milliseconds(double seconds) { return static_cast<int>(std::llround(seconds * 1000.0)); }

    Impl(PlayerEngine& owner, const QString& audioOutput)
        : owner(owner), mpv(owner, [this](const MpvEvent& event) { handle(event); })
    {
        settings.audioOutput = audioOutput;
        settings.userAgent = QString::fromStdString(programUserAgent());
        retry.setSingleShot(true);
        QObject::connect(&retry, &QTimer::timeout, &owner, [this] { tryAgain(); });
    }

    PlayerEngine& owner;
    MpvSession mpv;
    // Until the first open has started the player, the settings wait here.
    MpvSettings settings;
    QString url;

    // The playlist entry that is open, or being opened; 0 for none.
    std::int64_t entry = 0;
    bool open = false;
    // Open but halted, as opposed to paused by the user.
    bool stopped = false;
    State shownState = State::Closed;
    bool shownSeekable = false;
    // The length mpv last told for the medium, and the one last told to the listeners.
    int duration = 0;
    int shownLength = 0;
    Wait shownWait = Wait::None;
    int bufferedUntil = 0;
    // When data last arrived, the position was close behind the end of it.
    bool crawling = false;
    // The network layer complained while the medium was open, and no data has arrived since.
    bool complaintUnanswered = false;
    // How the demuxer's reading of the medium goes, for telling a real end from one the network
    // made; all of it starts afresh with each load.
    struct Reading {
        // Since data last arrived, or the demuxer last went back to reading, and since the arrival
        // before that one.
        QElapsedTimer lastArrival;
        QElapsedTimer arrivalBefore;
        // The demuxer has stopped reading, at the end or with its cache full, and it stopped after
        // the server had sent nothing for a while: a stream without a length ends that way when its
        // server goes silent, as the network timeout gives up on the read. Not the episode's end.
        bool stopped = false;
        bool endedInSilence = false;
        // Since the network layer's latest complaint, and since the cache first grew well after it.
        QElapsedTimer complaintAt;
        QElapsedTimer answerAt;
    };
    Reading reading;

    // What mpv has told of the player and its medium, kept as it was last told: the model answers
    // from these and never asks mpv. Values it sets itself are kept at once, as mpv took them.
    struct Told {
        bool paused = true;
        bool atEnd = false;  // eof-reached
        std::optional<bool> seekable;
        std::optional<bool> partlySeekable;
        bool pausedForCache = false;
        bool seeking = false;
        std::optional<int> position;  // milliseconds
        std::optional<double> speed;
        std::optional<double> volumePercent;
        std::string audioOutput;
        // A frame of the medium's audio has been decoded since it was asked for.
        bool audioDecoded = false;
        // The server said how big the medium is.
        bool sized = false;
    };
    // Played from its first moment since it was loaded, with no jump away: a halt with nothing
    // decoded then means that none of it can be. Past the real end of a length over-estimated from
    // the bit rate, nothing decodes either, and that is an end.
    bool fromStart = false;
    Told told;
    // Play or a seek has left the end behind: an end told before mpv took the jump up is stale.
    bool leavingEnd = false;
    // The medium has played to its real end, and stays there.
    bool ended = false;

    // What the events told about the entry being opened.
    QEventLoop* openWait = nullptr;
    bool started = false;
    bool restarted = false;
    std::optional<std::string> loadFailure;
    bool loadUnreadable = false;  // the failure was that nothing of the medium could be read
    std::string firstComplaint;
    // The secure layer complained while opening: a certificate not trusted, a handshake refused.
    bool secureFailure = false;
    // The network layer's latest complaint about the medium since it was asked for.
    std::string networkComplaint;
    // The latest complaint of the player's other parts (demuxer, decoder) since then.
    std::string mediumComplaint;
    // Where the medium was when the network layer complained, should it be unloaded by the end.
    int placeAtComplaint = 0;
    int lengthAtComplaint = 0;

    // A medium whose connection was lost: the place to go on from, and what it was.
    struct Lost {
        int place = 0;
        int length = 0;
        bool seekable = false;
    };
    std::optional<Lost> lost;
    // Whether the server takes byte ranges, so that a medium opened again goes on where it was
    // rather than from its first byte.
    bool resumable = false;

    // The wait for a server that has gone away, playing: the medium is opened again at the place
    // kept now and then, for as long as an outage is ridden out.
    bool waiting = false;
    QElapsedTimer outage;  // since playback ran dry; invalid when no outage is being ridden out
    QTimer retry;
    std::chrono::milliseconds retryInterval{2'000};
    std::chrono::milliseconds outageLimit{120'000};

    // A seek mpv has accepted: where it goes, and since when.
    std::optional<int> seekTarget;
    QElapsedTimer seekIssued;

    State state() const;
    // Whether seekTo would move the position.
    bool canSeek() const;
    void showState();
    void showLength();
    Wait wait() const;
    void showWait();
    void showBuffered(std::optional<double> seconds);
    // A stream that cannot seek is not asked to; one that refuses the command keeps its place.
    void seekTo(int ms);
    int position() const;
    int length() const;

    // Leaves the open medium; nothing stays open.
    void forget();
    void unload();

    void handle(const MpvEvent& event);
    void log(const MpvEvent& event);

    // The medium stopped before its end after the network layer had complained, or its reading
    // ended in silence: the rest could not be fetched, which is not the end of the episode.
    bool cutShort() const;
    // The demuxer started or stopped reading.
    void readingChanged(bool idle);
    // Whether a reading that stops now has waited in silence.
    bool silentSinceData() const;
    // Data came after the latest complaint, and the reading went on after it: ffmpeg got the rest
    // of the medium once it had asked again, so the complaint no longer counts.
    bool complaintAnswered() const { return reading.answerAt.isValid() && reading.answerAt.hasExpired(kFlushMs); }
    void fileEnded(const MpvEvent& event);
    // The medium came to a halt by itself. Cut short after a network complaint, the connection is
    // lost; from its start with not one frame of its audio decoded, it opened but cannot be
    // played. Either is handled, and true; false for a real end.
    bool haltedShort();
    // Lets the medium go and tells why it cannot be played.
    void unplayable();
    // Why: the player's own complaint, when it made one.
    std::string noAudio() const;
    // Keeps what the event tells; false when it is stale.
    bool remember(const MpvEvent& event);
    void propertyChanged(const MpvEvent& event);
    // Pauses or unpauses the player.
    void setPaused(bool paused);

    // The place to keep, once the medium has been let go.
    Lost letGo();
    // The stream broke off: a server that may come back is waited for while playing; otherwise
    // the connection is lost.
    void interrupted(const std::string& failure);
    // Keeps the place and lets the medium go, so that Play can open it again.
    void loseConnection(const std::string& failure);
    void waitForServer();
    void setWaiting(bool on);
    bool stillRidingOut() const;
    // One more attempt during the wait.
    void tryAgain();

    // The open has come to an end, well or badly. mpv restarts playback before it knows that
    // no sound output would take the audio, then drops the file; only a restart with an output
    // in place means success. A restart already at the end needs no output: the medium held
    // nothing more to play, which from its start means it cannot be played.
    bool openSettled() const { return loadFailure || (restarted && (!told.audioOutput.empty() || told.atEnd)); }
    bool openedEmpty() const { return restarted && told.atEnd && nothingDecoded(); }
    // Played from its start, and not one frame of its audio decoded yet.
    bool nothingDecoded() const { return fromStart && !told.audioDecoded; }

    // Lets the event loop run until the entry being opened is ready or has failed, so the
    // window repaints and answers D-Bus meanwhile; user input waits, so no click re-enters.
    void waitUntilOpen();
    // The failure with the first complaint the player logged while opening.
    std::string reason(const std::string& failure) const;

    // Opens `url` stopped at `startMs`; nothing is open when it throws.
    void load(int startMs = 0);

    // Opens the medium again after a lost connection and plays on from the place kept. When it
    // cannot, the place stays kept, and the wait goes on if the outage may still be ridden out;
    // otherwise the listener hears why.
    void resume();
    // The medium opened again at the place kept: playback goes on.
    void playOn();
};

}  // namespace nuv
