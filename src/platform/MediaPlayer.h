#pragma once

#include <QString>
#include <QWidget>
#include <memory>

class QToolButton;

namespace nuv {

// The player's modes, numbered as callers expect them.
enum MediaMode { mpNotReady = 0, mpStopped = 1, mpPlaying = 2, mpRecording = 3, mpSeeking = 4, mpPaused = 5, mpOpen = 6 };

// An audio player control: Play, Pause and Stop buttons over libmpv. Times are milliseconds.
// Everything runs on the GUI thread; notifications arrive there too.
class MediaPlayer : public QWidget {
    Q_OBJECT
public:
    // audioOutput is mpv's "ao" setting ("null" in tests; empty for the system's default).
    explicit MediaPlayer(const QString& audioOutput = {}, QWidget* parent = nullptr);
    ~MediaPlayer() override;

    MediaMode Mode() const;
    QString FileName() const;
    void SetFileName(const QString& url);

    // Opens FileName, not playing. Returns once the medium is ready to play, or throws
    // nuv::Error with the reason it cannot be opened.
    void Open();
    // Closes the medium; nothing happens when none is open.
    void Close();

    // These throw nuv::Error when no medium is open.
    void Play();
    void Pause();
    void Stop();
    int Length() const;
    void SetPosition(int ms);

    int Position() const;  // 0 when no medium is open

    // Asks for one OnNotify after the next command completes.
    void SetNotify(bool notify);

signals:
    void OnNotify();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace nuv
