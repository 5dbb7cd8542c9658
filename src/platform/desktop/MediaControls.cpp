// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/desktop/MediaControls.h"

#include "platform/desktop/MprisAdaptors.h"
#include "platform/player/PlayerEngine.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QUrl>
#include <utility>

namespace nuv {

namespace {

constexpr auto kObjectPath = "/org/mpris/MediaPlayer2";
constexpr auto kPlayerInterface = "org.mpris.MediaPlayer2.Player";
constexpr auto kServiceName = "org.mpris.MediaPlayer2.nuv";

// The bus must have an interface, which create checks first. A taken name is refused at once
// instead of putting this process in a queue, and a name once granted cannot be taken over by a
// later process.
bool claim(QDBusConnection& bus, const QString& name)
{
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus.interface()->registerService(
        name, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    return reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
}

}  // namespace

std::unique_ptr<MediaControls> MediaControls::create(PlayerEngine& engine, const QString& desktopId)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return nullptr;
    std::unique_ptr<MediaControls> controls(new MediaControls(engine, desktopId));
    // The object is in place before the name appears, so a client that sees the name can use it.
    if (!bus.registerObject(kObjectPath, controls.get(), QDBusConnection::ExportAdaptors))
        return nullptr;
    const QString instance = QString(kServiceName) + ".instance" + QString::number(QCoreApplication::applicationPid());
    for (const QString& name : {QString(kServiceName), instance}) {
        if (claim(bus, name)) {
            // A non-empty name also switches on the clean-up in the destructor and the sending in
            // announceChanges.
            controls->serviceName_ = name;
            return controls;
        }
    }
    // The destructor does nothing while the name is empty, so the object is taken off the bus
    // here.
    bus.unregisterObject(kObjectPath);
    return nullptr;
}

MediaControls::MediaControls(PlayerEngine& engine, QString desktopId)
    : engine_(engine), desktopId_(std::move(desktopId))
{
    // The adaptors become children of this object, which deletes them. They have to exist before
    // create registers it, as ExportAdaptors publishes what is attached.
    new MprisRootAdaptor(*this);
    new MprisPlayerAdaptor(*this);
    connect(&engine_, &PlayerEngine::lengthChanged, this, &MediaControls::announceLater);
    connect(&engine_, &PlayerEngine::stateChanged, this, &MediaControls::announceLater);
    connect(&engine_, &PlayerEngine::speedChanged, this, &MediaControls::announceLater);
    connect(&engine_, &PlayerEngine::volumeChanged, this, &MediaControls::announceLater);
    connect(&engine_, &PlayerEngine::canSeekChanged, this, &MediaControls::announceLater);
    // The state at the start is the baseline, so the first signal carries only what has changed
    // since.
    announced_ = announcedProperties();
}

MediaControls::~MediaControls()
{
    if (serviceName_.isEmpty())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterObject(kObjectPath);
    bus.unregisterService(serviceName_);
}

QString MediaControls::serviceName() const
{
    return serviceName_;
}

void MediaControls::setTrack(const QString& title, const QString& url)
{
    // The announcement is queued, so a setPodcast call in the same turn of the event loop shares
    // its signal.
    trackTitle_ = title;
    trackUrl_ = url;
    announceLater();
}

void MediaControls::setPodcast(const Podcast& podcast)
{
    podcastTitle_ = QString::fromStdString(podcast.title);
    podcastAuthor_ = QString::fromStdString(podcast.author);
    podcastImage_ = QString::fromStdString(podcast.image);
    announceLater();
}

bool MediaControls::hasMedium() const
{
    return engine_.state() != PlayerEngine::State::Closed;
}

QString MediaControls::playbackStatus() const
{
    switch (engine_.state()) {
        case PlayerEngine::State::Playing:
            return QStringLiteral("Playing");
        case PlayerEngine::State::Paused:
            return QStringLiteral("Paused");
        // MPRIS knows just these three words, so Closed is reported as Stopped too.
        default:
            return QStringLiteral("Stopped");
    }
}

namespace {

// Anyone on the bus may read what is published there, so neither the user's name and password nor
// a query or fragment (where private feeds put their tokens) is.
QString publishedUrl(const QString& url)
{
    return QUrl(url).adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
}

}  // namespace

// The same episode keeps its id across reloads of the list.
QString MediaControls::trackId() const
{
    // A D-Bus object path allows only letters, digits, underscores and slashes, so the address
    // goes in as 40 hex digits. The query is dropped before hashing, so a changed token leaves the
    // id as it was.
    const QByteArray digest =
        QCryptographicHash::hash(publishedUrl(trackUrl_).toUtf8(), QCryptographicHash::Sha1).toHex();
    return "/org/nuv/NUV/episode/" + QString::fromLatin1(digest);
}

QVariantMap MediaControls::metadata() const
{
    // The track and the engine's medium are set by separate calls. Comparing the addresses keeps
    // the old title from being shown for a newly opened episode; until they agree the map is
    // empty.
    if (!hasMedium() || trackUrl_.isEmpty() || trackUrl_ != engine_.url())
        return {};
    QVariantMap data{
        {"mpris:trackid", QVariant::fromValue(QDBusObjectPath(trackId()))},
        {"xesam:title", trackTitle_},
        {"xesam:url", publishedUrl(trackUrl_)},
    };
    // Milliseconds become the microseconds MPRIS wants: 90000 turns into 90000000. The widening
    // comes first because a 32-bit product would overflow beyond about 35 minutes. A length of 0
    // is left out.
    if (engine_.length() > 0)
        data.insert("mpris:length", qlonglong(engine_.length()) * 1000);
    if (!podcastTitle_.isEmpty())
        data.insert("xesam:album", podcastTitle_);
    // MPRIS defines the artist as a list of strings, even for one name.
    if (!podcastAuthor_.isEmpty())
        data.insert("xesam:artist", QStringList{podcastAuthor_});
    if (!podcastImage_.isEmpty())
        data.insert("mpris:artUrl", podcastImage_);
    return data;
}

QVariantMap MediaControls::announcedProperties() const
{
    const bool open = hasMedium();
    // The keys go to clients as property names, so each must match a Q_PROPERTY of
    // MprisPlayerAdaptor and carry the value its getter returns.
    return {
        {"PlaybackStatus", playbackStatus()},
        {"Metadata", metadata()},
        {"Rate", engine_.speed()},
        {"Volume", engine_.volume()},
        {"MinimumRate", MprisPlayerAdaptor::kMinimumRate},
        {"MaximumRate", MprisPlayerAdaptor::kMaximumRate},
        {"CanGoNext", false},
        {"CanGoPrevious", false},
        {"CanPlay", open},
        {"CanPause", open},
        {"CanSeek", engine_.canSeek()},
    };
}

// Changes come in bursts (a close, an open, a length); one signal tells the lot.
void MediaControls::announceLater()
{
    // If a call is already queued, it will read the newest state when it runs, so nothing is lost
    // by returning.
    if (std::exchange(announceQueued_, true))
        return;
    QMetaObject::invokeMethod(this, &MediaControls::announceChanges, Qt::QueuedConnection);
}

// QtDBus does not tell clients about changed adaptor properties: say it here.
void MediaControls::announceChanges()
{
    // Cleared first, so that a change from here on queues another round.
    announceQueued_ = false;
    const QVariantMap now = announcedProperties();
    QVariantMap changed;
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        // A pause that alters nothing else sends PlaybackStatus alone; a value that changed and
        // changed back within one burst is not sent.
        if (announced_.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    }
    announced_ = now;
    if (changed.isEmpty() || serviceName_.isEmpty())
        return;
    QDBusMessage signal =
        QDBusMessage::createSignal(kObjectPath, "org.freedesktop.DBus.Properties", "PropertiesChanged");
    // PropertiesChanged takes the interface, the new values and the names of properties to be read
    // again; the last list is empty because the values are sent along.
    signal << QString(kPlayerInterface) << changed << QStringList();
    QDBusConnection::sessionBus().send(signal);
}

}  // namespace nuv
