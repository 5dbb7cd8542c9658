// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/Feed.h"

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <memory>

namespace nuv {

class PlayerEngine;
class MprisRootAdaptor;
class MprisPlayerAdaptor;

// The player as the desktop's media keys, its player panel and tools like playerctl see it:
// MPRIS 2 on the session bus, under org.mpris.MediaPlayer2.nuv (or, when another NUV has that
// name, org.mpris.MediaPlayer2.nuv.instance<pid>). Play, Pause, Stop and seeks from the bus go
// to the engine by the same calls as the window's own controls.
class MediaControls : public QObject {
    Q_OBJECT
public:
    // Null, and silent, without a session bus or when no name can be had. `desktopId` names
    // the installed .desktop file, without ".desktop".
    static std::unique_ptr<MediaControls> create(PlayerEngine& engine, const QString& desktopId);
    ~MediaControls() override;

    QString serviceName() const;

    // The episode the engine has open, for the metadata. It is shown only while the engine
    // has that URL open.
    void setTrack(const QString& title, const QString& url);
    // The podcast the episode belongs to, for the album, artist and cover a panel shows; its empty
    // names are left out.
    void setPodcast(const Podcast& podcast);

signals:
    // Someone on the bus asked for the window to come to the front.
    void raiseRequested();

private:
    friend class MprisRootAdaptor;
    friend class MprisPlayerAdaptor;

    MediaControls(PlayerEngine& engine, QString desktopId);
    QString playbackStatus() const;
    QVariantMap metadata() const;
    QString trackId() const;
    bool hasMedium() const;
    // Every Player property that is announced when it changes: all but the position and
    // CanControl, which never changes.
    QVariantMap announcedProperties() const;
    void announceLater();
    void announceChanges();

    PlayerEngine& engine_;
    const QString desktopId_;
    QString serviceName_;
    QString trackTitle_;
    QString trackUrl_;
    QString podcastTitle_;
    QString podcastAuthor_;
    QString podcastImage_;
    QVariantMap announced_;
    bool announceQueued_ = false;
};

}  // namespace nuv
