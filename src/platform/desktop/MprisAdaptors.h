// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QStringList>
#include <QVariantMap>

// The two MPRIS 2 interfaces as QtDBus exports them. D-Bus takes method and property names
// from Qt's, so these are spelled as the MPRIS documentation spells them.

namespace nuv {

class MediaControls;

// Answers for the program as a whole. Attached to MediaControls as a child, it is exported and
// deleted with that object.
class MprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)
public:
    explicit MprisRootAdaptor(MediaControls& controls);

    // Goes with the empty Quit slot below: change both together.
    bool canQuit() const { return false; }
    bool canRaise() const { return true; }
    bool hasTrackList() const { return false; }
    QString identity() const { return QStringLiteral("NUV"); }
    QString desktopEntry() const;
    // No schemes and no types, in keeping with OpenUri of the player interface, which does
    // nothing.
    QStringList supportedUriSchemes() const { return {}; }
    QStringList supportedMimeTypes() const { return {}; }

public slots:
    void Raise();
    void Quit() {}

private:
    MediaControls& controls_;
};

// Passes bus reads and commands on to the engine, reaching it as a friend of MediaControls. The
// properties have no NOTIFY signal; a new one that can change must also be added to
// MediaControls::announcedProperties, or clients will not hear of it.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate WRITE setRate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(double MinimumRate READ minimumRate)
    Q_PROPERTY(double MaximumRate READ maximumRate)
    Q_PROPERTY(bool CanGoNext READ canGoNext)
    Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
    Q_PROPERTY(bool CanPlay READ hasMedium)
    Q_PROPERTY(bool CanPause READ hasMedium)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ canControl)
public:
    // The limits that clients read are also the ones setRate enforces, so both follow from these
    // constants.
    static constexpr double kMinimumRate = 0.5;
    static constexpr double kMaximumRate = 3.0;

    explicit MprisPlayerAdaptor(MediaControls& controls);

    QString playbackStatus() const;
    double rate() const;
    void setRate(double rate);
    QVariantMap metadata() const;
    double volume() const;
    void setVolume(double volume);
    // In microseconds, like Seek, SetPosition and Seeked, whereas the engine counts milliseconds.
    qlonglong position() const;
    double minimumRate() const { return kMinimumRate; }
    double maximumRate() const { return kMaximumRate; }
    // False here and in canGoPrevious tells clients that Next and Previous have no effect.
    bool canGoNext() const { return false; }
    bool canGoPrevious() const { return false; }
    bool hasMedium() const;
    bool canSeek() const;
    // Always: the player takes commands whether or not an episode is open, and clients read this
    // once, so it never changes.
    bool canControl() const { return true; }

public slots:
    void Play();
    void Pause();
    void PlayPause();
    void Stop();
    void Next() {}
    void Previous() {}
    // Relative to the current position and may be negative; SetPosition takes an absolute one.
    void Seek(qlonglong offset);
    void SetPosition(const QDBusObjectPath& trackId, qlonglong position);
    void OpenUri(const QString&) {}

signals:
    // Follows the engine's `seeked` signal, with the new position and not the distance moved.
    void Seeked(qlonglong position);

private:
    MediaControls& controls_;
};

}  // namespace nuv
