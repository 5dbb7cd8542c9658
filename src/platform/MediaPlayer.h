#pragma once

#include <QString>
#include <QWidget>
#include <chrono>
#include <memory>

namespace nuv {

// The player's modes, numbered as callers expect them. This player reports four of them:
// mpNotReady  nothing open (also after a failed Open or after the medium broke off);
// mpStopped   open and not playing: after Open, after Stop, and once the medium has ended;
// mpPlaying   after Play;
// mpPaused    after Pause while playing.
enum MediaMode {
    mpNotReady = 0,
    mpStopped = 1,
    mpPlaying = 2,
    mpRecording = 3,
    mpSeeking = 4,
    mpPaused = 5,
    mpOpen = 6
};

// An audio player control: Play, Pause and Stop buttons (accessible names "Play", "Pause",
// "Stop") over libmpv. Play is enabled while a medium is open and not playing, Pause while
// playing, Stop while playing or paused. Times are milliseconds. Everything runs on the GUI
// thread; notifications arrive there too, from its event loop.
class MediaPlayer : public QWidget {
    Q_OBJECT
public:
    // audioOutput is mpv's "ao" setting ("null" in tests; empty for the system's default).
    // Throws nuv::Error when the player cannot be set up.
    explicit MediaPlayer(const QString& audioOutput = {}, QWidget* parent = nullptr);
    ~MediaPlayer() override;

    // Asked of the player afresh on every call.
    MediaMode Mode() const;
    QString FileName() const;
    void SetFileName(const QString& url);

    // How long a network read may wait for the server before the open or the stream gives up
    // (10 s unless set).
    void SetNetworkTimeout(std::chrono::milliseconds timeout);

    // Opens FileName, stopped at its start. Returns once the medium is ready to play through a
    // working sound output, or throws nuv::Error with the reason it cannot be opened; nothing
    // is open afterwards then.
    void Open();
    // Closes the medium; nothing happens when none is open.
    void Close();

    // These throw nuv::Error when no medium is open.
    // Play after the medium has ended starts again from the beginning.
    void Play();
    // Pauses when playing; otherwise nothing changes.
    void Pause();
    // Halts and rewinds to the start.
    void Stop();
    // 0 when the medium does not tell its length (a live stream).
    int Length() const;
    // Seeks; the mode stays as it was. A stream that cannot seek ignores it.
    void SetPosition(int ms);

    int Position() const;  // 0 when no medium is open

    // Asks for one OnNotify when the next command (Open, Close, Play, Pause, Stop, SetPosition)
    // completes. Play completes when playing ends: at the end of the medium, or on Pause, Stop
    // or Close. Before each OnNotify the buttons are set for the mode the player is then in.
    void SetNotify(bool notify);

signals:
    void OnNotify();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace nuv
