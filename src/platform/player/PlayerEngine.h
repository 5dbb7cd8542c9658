// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <memory>

namespace nuv {

// Plays one medium at a time over libmpv. Times are milliseconds. Everything happens on the
// GUI thread: libmpv's own thread only asks the event loop to come back for its news.
//
// Play, Pause and Stop follow the rules of a player's buttons: each does something only when
// its button would be enabled (canPlay, canPause, canStop), so a remote control that calls
// them acts exactly as a press would.
class PlayerEngine : public QObject {
    Q_OBJECT
public:
    enum class State {
        Closed,   // nothing open (also after a failed open, or when the medium broke off)
        Stopped,  // open and halted: after open, after Stop, and once the medium has ended
        Playing,  // also while the connection is down and the player waits for the server
        Paused,   // also once the connection was lost for good, at the place it was lost
    };
    Q_ENUM(State)

    // What playing waits for, while it waits.
    enum class Wait {
        None,
        Buffering,     // data: the player ran out of it, or a seek or an open is still loading
        Reconnecting,  // the server, gone away mid-medium, while the player waits the outage out
    };
    Q_ENUM(Wait)

    // audioOutput is mpv's "ao" setting ("null" in tests; empty for the system's default). The
    // player itself is loaded and set up by the first open.
    explicit PlayerEngine(const QString& audioOutput = {}, QObject* parent = nullptr);
    ~PlayerEngine() override;

    // How long a network read may wait for the server before the open or the stream gives up
    // (10 s unless set). False, and the setting unchanged, when the player refused it.
    bool setNetworkTimeout(std::chrono::milliseconds timeout);
    // The certificates an https medium's server is verified against, in place of the system's
    // store that every other request trusts (tests hand it their own authority). False, and the
    // setting unchanged, when the player refused it.
    bool setCaFile(const QString& file);
    // How an outage is ridden out once the audio fetched before it has been played: the medium is
    // opened again at the place every `retryInterval` until it plays, for up to `limit`, after
    // which the connection counts as lost (every 2 s for up to 2 minutes unless set).
    void setOutagePatience(std::chrono::milliseconds retryInterval, std::chrono::milliseconds limit);

    // Closes what was open, then opens `url` stopped at its start. Returns once the medium is
    // ready to play through a working sound output, or throws nuv::Error with the reason it
    // cannot be opened (the player among them); nothing is open then. While it waits the event loop runs, user input
    // excluded; the wait is bounded by the network timeout.
    void open(const QString& url);
    // Nothing happens when nothing is open.
    void close();
    // The medium last asked for, whether or not it opened.
    QString url() const;

    State state() const;
    bool canPlay() const;   // stopped or paused
    bool canPause() const;  // playing
    bool canStop() const;   // playing or paused
    // Playing, but the server has gone away and the player is waiting for it to come back. Pause
    // and Stop end the wait; a seek, and Play after Pause, ask the server again at once.
    bool reconnecting() const;

    // Play after the medium has ended starts again from its beginning; after the connection was
    // lost, it opens the medium again and goes on from the place kept (or from where a seek or
    // Stop has put it since).
    void play();
    void pause();
    // Halts and rewinds to the start.
    void stop();

    // 0 when nothing is open, or the medium does not tell its length (a live stream).
    int length() const;
    int position() const;
    // Whether the open medium can move its position; false when nothing is open.
    bool canSeek() const;
    Wait wait() const;
    // How far the medium has arrived, from its start; 0 when nothing is open or it is not known.
    int bufferedUntil() const;
    // Moves the position, keeping the state; a negative target is the start. A medium that
    // cannot seek stays where it is, and the position keeps telling where it really is.
    void seek(int ms);

    // Playback speed, 1.0 for normal; the pitch is kept.
    double speed() const;
    void setSpeed(double speed);
    // 1.0 is full volume, and the player amplifies up to 1.3; values outside 0 to 1.3 count as the
    // nearer end.
    double volume() const;
    void setVolume(double volume);

signals:
    void stateChanged(nuv::PlayerEngine::State state);
    // The length has changed: at an open and a close, and whenever a length estimated from the
    // bytes read so far is estimated again.
    void lengthChanged(int ms);
    // A seek has landed at `ms`.
    void seeked(int ms);
    // While paused the position still moves now and then: the output's last moment after the
    // pause, a seek landing. Told with the new position; while playing it moves all the time and
    // is not told.
    void positionMoved(int ms);
    void canSeekChanged(bool canSeek);
    void waitChanged(nuv::PlayerEngine::Wait wait);
    void bufferedUntilChanged(int ms);
    void speedChanged(double speed);
    void volumeChanged(double volume);
    // The medium could not be fetched any further: the server stayed away too long, or cannot send
    // the rest. The place is kept and the state is Paused. Also when Play could not open it again.
    void connectionLost(const QString& reason);
    // The medium opened, but none of its audio could be decoded when it was played: nothing is open
    // any more.
    void playbackFailed(const QString& reason);
    // The wait for a server that has gone away has begun or ended.
    void reconnectingChanged(bool reconnecting);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace nuv
