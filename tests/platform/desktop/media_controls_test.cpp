// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/desktop/MediaControls.h"
#include "platform/player/PlayerEngine.h"
#include "support/PrivateBus.h"
#include "tools/FeedServer.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

namespace nuv {
namespace {

// Drives the MPRIS player interface as a remote client does, over a D-Bus bus started for the
// test, against a real player engine fed by a local HTTP server. The fixture brings up the bus,
// the server, the controls and the signal subscriptions in that order; a test then opens episodes
// through the engine, sends calls from the client connection, and compares the replies with the
// engine's state and the logged signals. Player and client share one thread, so waiting for an
// answer has to keep the event loop running: a blocking wait would also stop the player from
// answering.
constexpr int kWaitMs = 15'000;
constexpr auto kPath = "/org/mpris/MediaPlayer2";
constexpr auto kRoot = "org.mpris.MediaPlayer2";
constexpr auto kPlayer = "org.mpris.MediaPlayer2.Player";
constexpr auto kProperties = "org.freedesktop.DBus.Properties";

// What a client on the bus saw of the player's signals.
class SignalLog : public QObject {
    Q_OBJECT
public:
    std::vector<QVariantMap> changes;  // PropertiesChanged of the Player interface
    std::vector<QVariant> seeks;       // Seeked, as the message carried it

    // Every change seen so far, the latest value of each property.
    QVariantMap changed() const
    {
        // Changes are merged in arrival order and a later value replaces an earlier one: CanSeek
        // true, then false, reads false. A property that was never announced is missing from the
        // result.
        QVariantMap all;
        for (const QVariantMap& change : changes)
            all.insert(change);
        return all;
    }

public slots:
    // Both MPRIS interfaces announce their changes through this one signal. Its first argument
    // names the interface concerned and its second maps property names to new values.
    void onPropertiesChanged(const QDBusMessage& message)
    {
        if (message.arguments().value(0).toString() == kPlayer)
            changes.push_back(qdbus_cast<QVariantMap>(message.arguments().value(1)));
    }
    // Stored unconverted, so that a test can check the D-Bus type of the position as well as its
    // value.
    void onSeeked(const QDBusMessage& message) { seeks.push_back(message.arguments().value(0)); }
};

// The bus's answer to `message`; the event loop runs meanwhile, since the player answers from it.
QDBusMessage send(const QDBusConnection& bus, const QDBusMessage& message)
{
    // A blocking call would hold up the very thread the player answers from, and no reply could
    // come before the timeout.
    QDBusPendingCall pending = bus.asyncCall(message);
    // A timeout records a failure but does not return. The reply is then an invalid message
    // without arguments, which the helpers below read as empty values.
    EXPECT_TRUE(QTest::qWaitFor([&] { return pending.isFinished(); }, kWaitMs)) << "no answer";
    return pending.reply();
}

class MediaControlsTest : public ::testing::Test {
protected:
    // A failed assertion here ends the set-up, and googletest then skips the test body, so tests
    // may use controls and client without checking them.
    void SetUp() override
    {
        ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
        server.start();
        controls = MediaControls::create(engine, "org.nuv.NUV");
        ASSERT_NE(controls, nullptr);
        service = controls->serviceName();
        client = bus.client();
        // Both subscriptions are in place before a test opens anything, so the log holds what is
        // announced from the first episode on.
        ASSERT_TRUE(client.connect(service, kPath, kProperties, "PropertiesChanged", &log,
                                   SLOT(onPropertiesChanged(QDBusMessage))));
        ASSERT_TRUE(client.connect(service, kPath, kPlayer, "Seeked", &log, SLOT(onSeeked(QDBusMessage))));
    }

    // In the server's list the id equals the length in seconds: url(5) is a five-second file.
    QString url(int id) const
    {
        return QString::fromStdString(server.baseUrl() + "/audio/" + std::to_string(id) + ".wav");
    }

    // Opens an episode as the window's Select does.
    void select(int id, const QString& title)
    {
        // The engine opens first. If that throws, setTrack is not reached and no title is given
        // for an episode that did not open.
        engine.open(url(id));
        controls->setTrack(title, url(id));
    }

    // Returns once the reply is in, so a test can check the engine's state straight after it. The
    // Player interface is the default; Raise and the property calls name their own.
    QDBusMessage call(const QString& method, const QVariantList& args = {}, const QString& interface = kPlayer)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(service, kPath, interface, method);
        message.setArguments(args);
        return send(client, message);
    }

    QVariant get(const QString& interface, const QString& name)
    {
        // Get returns its value wrapped in a D-Bus variant, which has to be opened to reach the
        // value and its real type.
        const QDBusMessage reply = call("Get", {interface, name}, kProperties);
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    }

    QVariantMap getAll(const QString& interface)
    {
        // The map arrives still marshalled, as a QDBusArgument, so it needs qdbus_cast rather than
        // a plain conversion.
        return qdbus_cast<QVariantMap>(call("GetAll", {interface}, kProperties).arguments().value(0));
    }

    void set(const QString& name, const QVariant& value)
    {
        // The third argument of Set must travel as a variant. A bare double would give the call
        // another signature than the one the interface declares. The reply is dropped, so tests
        // read the property back to see what took effect.
        call("Set", {QString(kPlayer), name, QVariant::fromValue(QDBusVariant(value))}, kProperties);
    }

    QVariantMap metadata() { return qdbus_cast<QVariantMap>(get(kPlayer, "Metadata")); }
    QString status() { return get(kPlayer, "PlaybackStatus").toString(); }
    // Microseconds, as on the bus; the engine counts in milliseconds. 3'000'000 here is 3000
    // there.
    qlonglong position() { return get(kPlayer, "Position").toLongLong(); }

    // Members are destroyed in reverse order, so the controls go before the engine they were
    // created with, and the bus goes last.
    PrivateBus bus;
    tools::FeedServer server{{{"five", 5, 5, 8000}, {"one", 1, 1, 8000}, {"twenty", 20, 20, 8000}}};
    PlayerEngine engine{"null"};
    std::unique_ptr<MediaControls> controls;
    QString service;
    // QDBusConnection has no default constructor; this is a placeholder until SetUp assigns the
    // client connection.
    QDBusConnection client{QString()};
    SignalLog log;
};

TEST_F(MediaControlsTest, OffersBothInterfacesWithTheDocumentedTypes)
{
    // The bus name ends in lower-case "nuv", which is what playerctl's --player=nuv selects, while
    // DesktopEntry keeps the full application id.
    EXPECT_EQ(service, "org.mpris.MediaPlayer2.nuv");
    const QVariantMap root = getAll(kRoot);
    EXPECT_EQ(root.value("Identity"), QVariant("NUV"));
    EXPECT_EQ(root.value("DesktopEntry"), QVariant("org.nuv.NUV"));
    EXPECT_EQ(root.value("CanRaise"), QVariant(true));
    EXPECT_EQ(root.value("CanQuit"), QVariant(false));
    EXPECT_EQ(root.value("HasTrackList"), QVariant(false));
    EXPECT_EQ(root.value("SupportedUriSchemes"), QVariant(QStringList()));
    EXPECT_EQ(root.value("SupportedMimeTypes"), QVariant(QStringList()));

    select(5, "Five seconds");
    const QVariantMap player = getAll(kPlayer);
    // Types are compared on their own because QVariant equality converts between numbers: an int 1
    // would equal a double 1.0, yet have the wrong type on the bus.
    const std::pair<const char*, QMetaType> types[] = {
        {"PlaybackStatus", QMetaType::fromType<QString>()}, {"Rate", QMetaType::fromType<double>()},
        {"Volume", QMetaType::fromType<double>()},          {"Position", QMetaType::fromType<qlonglong>()},
        {"MinimumRate", QMetaType::fromType<double>()},     {"MaximumRate", QMetaType::fromType<double>()},
        {"CanGoNext", QMetaType::fromType<bool>()},         {"CanGoPrevious", QMetaType::fromType<bool>()},
        {"CanPlay", QMetaType::fromType<bool>()},           {"CanPause", QMetaType::fromType<bool>()},
        {"CanSeek", QMetaType::fromType<bool>()},           {"CanControl", QMetaType::fromType<bool>()},
    };
    for (const auto& [name, type] : types)
        EXPECT_EQ(player.value(name).metaType(), type) << name;
    EXPECT_EQ(player.value("MinimumRate"), QVariant(0.5));
    EXPECT_EQ(player.value("MaximumRate"), QVariant(3.0));
    EXPECT_EQ(player.value("CanGoNext"), QVariant(false));
    for (const char* can : {"CanPlay", "CanPause", "CanSeek", "CanControl"})
        EXPECT_EQ(player.value(can), QVariant(true)) << can << " while an episode is open";

    // CanControl is left out of the list below because it stays true with nothing open.
    engine.close();
    for (const char* can : {"CanPlay", "CanPause", "CanSeek"})
        EXPECT_EQ(get(kPlayer, can), QVariant(false)) << can << " with nothing open";
    EXPECT_TRUE(metadata().isEmpty());
    EXPECT_EQ(status(), "Stopped");
}

// A client that looks once, before anything is open, must still offer the player's controls; what
// comes and goes with the episode is told by CanPlay, CanPause and CanSeek.
TEST_F(MediaControlsTest, CanControlIsTrueFromTheStartAndNeverAnnounced)
{
    EXPECT_EQ(get(kPlayer, "CanControl"), QVariant(true)) << "with nothing open";
    select(5, "Five seconds");
    call("Play");
    engine.close();
    // An unannounced property is an invalid QVariant, which does not equal false, so this cannot
    // pass before the signal has arrived.
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.changed().value("CanPlay") == false; }, kWaitMs));
    EXPECT_EQ(get(kPlayer, "CanControl"), QVariant(true));
    for (const QVariantMap& change : log.changes)
        EXPECT_FALSE(change.contains("CanControl")) << "it never changes, so it is never announced";
    const QVariantMap seen = log.changed();
    for (const char* can : {"CanPlay", "CanPause", "CanSeek"})
        EXPECT_EQ(seen.value(can), QVariant(false)) << can << " announced false once the episode closed";
}

// A medium served without byte ranges cannot move; clients hear so and their seeks do nothing.
TEST_F(MediaControlsTest, CanSeekFollowsTheMedium)
{
    select(5, "Five seconds");
    EXPECT_EQ(get(kPlayer, "CanSeek"), QVariant(true));
    // The true value has to be logged first, so that the false awaited below is a change and not
    // the first value heard.
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.changed().value("CanSeek") == true; }, kWaitMs));

    // Set before the episode is opened, so that the opening request already gets a response
    // without a length or ranges.
    server.misbehave("/audio/20.wav", {.noContentLength = true, .noRanges = true});
    select(20, "Twenty seconds, streamed");
    EXPECT_FALSE(engine.canSeek());
    EXPECT_EQ(get(kPlayer, "CanSeek"), QVariant(false));
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.changed().value("CanSeek") == false; }, kWaitMs))
        << "the change is announced";
    // Three seconds lies well inside this twenty-second episode, and the track id below is the
    // current one, so neither a bad target nor a stale id explains why the position stays at 0.
    call("Seek", {qlonglong(3'000'000)});
    call("SetPosition", {metadata().value("mpris:trackid"), qlonglong(3'000'000)});
    EXPECT_EQ(position(), 0);
}

// A private feed's token rides in the query; the bus is readable by anyone, the server's log is not.
TEST_F(MediaControlsTest, ThePublishedAddressLeavesOutTheUserTheQueryAndTheFragment)
{
    const QString base = QString::fromStdString(server.baseUrl());
    const QString full = "http://listener:secret@" + base.mid(7) + "/audio/5.wav?token=private#t=10";
    engine.open(full);
    controls->setTrack("Five seconds", full);

    const QVariantMap data = metadata();
    EXPECT_EQ(data.value("xesam:url"), QVariant(url(5)));
    // The track id goes out on the same bus as the address, so it must not carry the token either.
    EXPECT_FALSE(data.value("mpris:trackid").value<QDBusObjectPath>().path().contains("private"));
    // Guards back(), which is undefined on an empty list. The expected path ends before "#t=10",
    // since a fragment is not part of an HTTP request.
    ASSERT_FALSE(server.requests().empty());
    EXPECT_EQ(server.requests().back().path, "/audio/5.wav?token=private") << "the request has the whole address";
}

TEST_F(MediaControlsTest, MetadataNamesTheOpenEpisode)
{
    EXPECT_TRUE(metadata().isEmpty());

    select(5, "Five seconds");
    const QVariantMap first = metadata();
    EXPECT_EQ(first.value("xesam:title"), QVariant("Five seconds"));
    EXPECT_EQ(first.value("xesam:url"), QVariant(url(5)));
    // Lengths are in microseconds: 5 s is 5'000'000.
    EXPECT_EQ(first.value("mpris:length"), QVariant(qlonglong(5'000'000)));
    const QVariant firstId = first.value("mpris:trackid");
    ASSERT_EQ(firstId.metaType(), QMetaType::fromType<QDBusObjectPath>());

    select(1, "One second");
    const QVariantMap second = metadata();
    EXPECT_EQ(second.value("xesam:title"), QVariant("One second"));
    EXPECT_EQ(second.value("xesam:url"), QVariant(url(1)));
    EXPECT_EQ(second.value("mpris:length"), QVariant(qlonglong(1'000'000)));
    // A new id for each episode is what lets SetPosition refuse a client that still holds the
    // previous one.
    EXPECT_NE(second.value("mpris:trackid"), firstId);

    // The logged value is itself a marshalled map inside the change, hence the second qdbus_cast.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return qdbus_cast<QVariantMap>(log.changed().value("Metadata")).value("xesam:title") == "One second"; },
        kWaitMs))
        << "a client hears of the new episode";

    // The server has no episode 99. Whether the failure is thrown is not what is checked, only
    // that the previous episode's metadata is gone afterwards.
    try {
        engine.open(QString::fromStdString(server.baseUrl() + "/audio/99.wav"));
    } catch (const std::exception&) {
    }
    EXPECT_TRUE(metadata().isEmpty()) << "nothing is open after a failed open";
}

// A panel names the podcast and shows its cover from what the feed's channel gave; what it did not
// give is left out rather than sent empty.
TEST_F(MediaControlsTest, MetadataNamesThePodcastAsFarAsTheFeedDoes)
{
    controls->setPodcast({"The Show", "The Host", "https://x/cover.jpg"});
    select(5, "Five seconds");
    const QVariantMap full = metadata();
    EXPECT_EQ(full.value("xesam:album"), QVariant("The Show"));
    // MPRIS defines the artist as a list of strings, so even a single name is sent as a list.
    EXPECT_EQ(full.value("xesam:artist"), QVariant(QStringList{"The Host"}));
    EXPECT_EQ(full.value("mpris:artUrl"), QVariant("https://x/cover.jpg"));
    EXPECT_EQ(full.value("xesam:title"), QVariant("Five seconds"));

    QProcess playerctl;
    playerctl.start("playerctl",
                    {"--player=nuv", "metadata", "--format", "{{xesam:album}}|{{artist}}|{{mpris:artUrl}}"});
    ASSERT_TRUE(playerctl.waitForStarted()) << "playerctl is not installed";
    // playerctl asks this process for the metadata, so the loop must run until it exits;
    // waitForFinished would block both sides.
    ASSERT_TRUE(QTest::qWaitFor([&] { return playerctl.state() == QProcess::NotRunning; }, kWaitMs));
    EXPECT_EQ(QString::fromUtf8(playerctl.readAllStandardOutput()).trimmed(), "The Show|The Host|https://x/cover.jpg")
        << "a real client reads them";

    controls->setPodcast({"Only a title", "Only a title", ""});
    select(1, "One second");
    const QVariantMap titled = metadata();
    EXPECT_EQ(titled.value("xesam:album"), QVariant("Only a title"));
    EXPECT_EQ(titled.value("xesam:artist"), QVariant(QStringList{"Only a title"}));
    EXPECT_FALSE(titled.contains("mpris:artUrl"));

    // The empty podcast must clear the earlier names, not leave them standing for the next
    // episode.
    controls->setPodcast({});
    select(5, "Five seconds");
    const QVariantMap bare = metadata();
    for (const char* key : {"xesam:album", "xesam:artist", "mpris:artUrl"})
        EXPECT_FALSE(bare.contains(key)) << key;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QVariantMap seen = qdbus_cast<QVariantMap>(log.changed().value("Metadata"));
            // The title alone would not do: the first select also announced "Five seconds", but
            // with an album. Only the last announcement meets both conditions.
            return seen.value("xesam:title") == "Five seconds" && !seen.contains("xesam:album");
        },
        kWaitMs))
        << "a client hears that the names are gone";
}

// One call and what must hold after it. Steps run in sequence on one player, so each starts from
// the state the one before it left.
struct Step {
    const char* method;
    QVariantList args;
    const char* status;
    int positionMs;  // -1: anywhere
};

TEST_F(MediaControlsTest, MethodsActAsThePlayersButtons)
{
    select(5, "Five seconds");
    const QVariant track = metadata().value("mpris:trackid");
    // A well-formed object path, so the call gets through the bus and is turned down only for
    // naming another episode.
    const QVariant otherTrack = QVariant::fromValue(QDBusObjectPath("/org/nuv/NUV/episode/other"));
    // The order carries the arithmetic: set to 3000 ms, minus 1 s gives 2000, and plus 10 s would
    // be 12 s of a 5 s episode, so it stays at 2000. From there, minus 9 s stops at 0. The two
    // extreme offsets would overflow a plain addition or a negation, and must act as "past the
    // end" and "before the start".
    const Step steps[] = {
        {"Pause", {}, "Stopped", 0},  // its button is disabled while stopped
        {"Play", {}, "Playing", -1},
        {"Pause", {}, "Paused", -1},
        {"SetPosition", {track, qlonglong(3'000'000)}, "Paused", 3000},
        {"Seek", {qlonglong(-1'000'000)}, "Paused", 2000},
        {"Seek", {qlonglong(10'000'000)}, "Paused", 2000},               // past the end: ignored
        {"SetPosition", {track, qlonglong(9'000'000)}, "Paused", 2000},  // beyond the length: ignored
        {"SetPosition", {track, qlonglong(-1)}, "Paused", 2000},
        {"SetPosition", {otherTrack, qlonglong(1'000'000)}, "Paused", 2000},  // not the open episode
        {"Next", {}, "Paused", 2000},
        {"Previous", {}, "Paused", 2000},
        {"OpenUri", {url(1)}, "Paused", 2000},
        {"Seek", {std::numeric_limits<qlonglong>::max()}, "Paused", 2000},  // saturates past the end
        {"Seek", {qlonglong(-9'000'000)}, "Paused", 0},                     // back past the start: the start
        {"Seek", {qlonglong(2'000'000)}, "Paused", 2000},
        {"Seek", {std::numeric_limits<qlonglong>::min()}, "Paused", 0},
        {"PlayPause", {}, "Playing", -1},
        {"PlayPause", {}, "Paused", -1},
        {"Stop", {}, "Stopped", 0},
        {"PlayPause", {}, "Playing", -1},
        {"Stop", {}, "Stopped", 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.method) + " to " + step.status);
        const QDBusMessage reply = call(step.method, step.args);
        // A call that is ignored still gets a normal reply, not a D-Bus error; this covers Next,
        // Previous and OpenUri too.
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        EXPECT_EQ(status(), step.status);
        // A paused player tells a position a little before where it stopped: its output buffer.
        if (step.positionMs >= 0) {
            // Microseconds to milliseconds. Different expected positions are at least 1000 ms
            // apart, so a tolerance of 500 still tells them from one another.
            EXPECT_NEAR(position() / 1000.0, step.positionMs, 500);
        }
    }
}

TEST_F(MediaControlsTest, ClientsHearOfChangesAndOfEveryJump)
{
    select(5, "Five seconds");
    call("Play");
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.changed().value("PlaybackStatus") == "Playing"; }, kWaitMs));
    EXPECT_EQ(log.changed().value("CanPlay"), QVariant(true));

    call("SetPosition", {metadata().value("mpris:trackid"), qlonglong(2'000'000)});
    // Each jump is awaited before the next is made, so the exact count shows one signal for each,
    // and none from Play.
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.seeks.size() == 1; }, kWaitMs));
    engine.seek(4000);  // as a click on the seek bar does
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.seeks.size() == 2; }, kWaitMs));
    for (const QVariant& seek : log.seeks)
        EXPECT_EQ(seek.metaType(), QMetaType::fromType<qlonglong>());
    // The tolerance covers what is played between the jump and the announcement, as the player
    // keeps running.
    EXPECT_NEAR(log.seeks[0].toLongLong() / 1000.0, 2000, 300);
    EXPECT_NEAR(log.seeks[1].toLongLong() / 1000.0, 4000, 300);

    set("Volume", 0.5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.changed().value("Volume") == 0.5; }, kWaitMs));
    EXPECT_DOUBLE_EQ(engine.volume(), 0.5);
    for (const QVariantMap& change : log.changes)
        EXPECT_FALSE(change.contains("Position")) << "the position is read, not announced";
}

TEST_F(MediaControlsTest, RateIsThePlayingSpeed)
{
    // The two measurements play a little over four seconds in all, which would come close to the
    // end of the five-second episode.
    select(20, "Twenty seconds");
    call("Play");
    // How far the position moves in a stretch of wall time, as a multiple of that time.
    auto pace = [&] {
        // Lets playback settle after a start or a change of speed before the clock runs.
        QTest::qWait(200);
        QElapsedTimer clock;
        clock.start();
        const qlonglong from = position();
        QTest::qWait(1500);
        // Microseconds over 1000 are milliseconds, divided by elapsed milliseconds: 1'500'000
        // moved in 1500 ms gives 1.0.
        return double(position() - from) / 1000.0 / double(clock.elapsed());
    };
    const double normal = pace();

    set("Rate", 1.5);
    EXPECT_DOUBLE_EQ(engine.speed(), 1.5);
    EXPECT_EQ(get(kPlayer, "Rate"), QVariant(1.5));
    const double faster = pace();
    // Compared with the pace measured at normal speed, so that a delay common to both runs largely
    // cancels out. The bounds lie evenly around the expected 1.5.
    EXPECT_GT(faster / normal, 1.2) << normal << " then " << faster;
    EXPECT_LT(faster / normal, 1.8) << normal << " then " << faster;

    for (const double outside : {0.25, 4.0, -1.0})
        set("Rate", outside);
    EXPECT_EQ(get(kPlayer, "Rate"), QVariant(1.5)) << "rates outside 0.5 to 3 are ignored";
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.changed().value("Rate") == 1.5; }, kWaitMs));

    set("Rate", 0.0);
    EXPECT_EQ(status(), "Paused") << "a rate of 0 pauses";
    EXPECT_EQ(get(kPlayer, "Rate"), QVariant(1.5)) << "and keeps the speed for the next Play";
    call("Play");
    EXPECT_EQ(status(), "Playing");
    EXPECT_DOUBLE_EQ(engine.speed(), 1.5);
}

// Reading the volume back gives what is in effect: beyond the player's range, the nearer end.
TEST_F(MediaControlsTest, VolumeOutsideTheRangeIsClamped)
{
    // Pairs of the volume asked for and the one in effect. Within a pass each effective value
    // differs from the one before, so a write that was ignored would show.
    const std::pair<double, double> cases[] = {{5.0, 1.3}, {0.75, 0.75}, {-2.0, 0.0}, {1.3, 1.3}};
    for (const bool open : {false, true}) {
        if (open)
            select(5, "Five seconds");
        for (const auto& [asked, effective] : cases) {
            SCOPED_TRACE(std::to_string(asked) + (open ? " with an episode open" : " with nothing open"));
            set("Volume", asked);
            EXPECT_DOUBLE_EQ(get(kPlayer, "Volume").toDouble(), effective);
            EXPECT_DOUBLE_EQ(engine.volume(), effective);
        }
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.changed().value("Volume") == 1.3; }, kWaitMs));
}

TEST_F(MediaControlsTest, RaiseAsksForTheWindow)
{
    QSignalSpy raised(controls.get(), &MediaControls::raiseRequested);
    // Raise belongs to the root interface, so the default has to be overridden. No wait is needed
    // after it, as the signal is expected by the time the reply is in.
    call("Raise", {}, kRoot);
    EXPECT_EQ(raised.count(), 1);
}

TEST_F(MediaControlsTest, ARealClientReadsAndDrivesIt)
{
    select(5, "Five seconds");
    // Runs a program to its end with the event loop turning, and returns its trimmed output. The
    // checks are EXPECT because googletest's ASSERT cannot be used in a function that returns a
    // value.
    auto run = [&](const QString& program, const QStringList& args) {
        QProcess process;
        process.start(program, args);
        EXPECT_TRUE(process.waitForStarted()) << program.toStdString() << " is not installed";
        EXPECT_TRUE(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, kWaitMs));
        EXPECT_EQ(process.exitCode(), 0) << args.join(' ').toStdString() << ": "
                                         << process.readAllStandardError().toStdString();
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    };
    auto playerctl = [&](const QStringList& args) { return run("playerctl", QStringList{"--player=nuv"} + args); };
    auto gdbus = [&](const QString& method, const QStringList& args) {
        // The "--" ends gdbus's options; without it the negative offset used below would be read
        // as one.
        return run("gdbus", QStringList{"call", "--session", "--dest", service, "--object-path", kPath, "--method",
                                        method, "--"} +
                                args);
    };
    auto property = [&](const QString& name) { return gdbus("org.freedesktop.DBus.Properties.Get", {kPlayer, name}); };

    // gdbus prints the reply as a tuple holding a variant, hence the brackets and the comma.
    EXPECT_EQ(property("CanControl"), "(<true>,)");

    EXPECT_EQ(playerctl({"status"}), "Stopped");
    EXPECT_EQ(playerctl({"metadata", "--format", "{{xesam:title}}|{{xesam:url}}|{{mpris:length}}"}),
              "Five seconds|" + url(5) + "|5000000");
    playerctl({"play"});
    EXPECT_EQ(engine.state(), PlayerEngine::State::Playing);
    playerctl({"pause"});
    EXPECT_EQ(engine.state(), PlayerEngine::State::Paused);
    playerctl({"position", "3"});
    EXPECT_NEAR(playerctl({"position"}).toDouble(), 3.0, 0.5);
    // A trailing minus moves back by that many seconds: from 3 s to 2 s, or 2000 ms in the engine.
    playerctl({"position", "1-"});
    EXPECT_NEAR(engine.position(), 2000, 500);
    playerctl({"volume", "0.25"});
    EXPECT_DOUBLE_EQ(engine.volume(), 0.25);
    // Goes beyond the upper limit, so reading it back gives 1.3, which playerctl prints with six
    // decimals.
    playerctl({"volume", "4"});
    EXPECT_EQ(playerctl({"volume"}), "1.300000");

    gdbus("org.mpris.MediaPlayer2.Player.Seek", {"9223372036854775807"});
    EXPECT_NEAR(engine.position(), 2000, 500) << "past the end: ignored";
    gdbus("org.mpris.MediaPlayer2.Player.Seek", {"-9223372036854775808"});
    EXPECT_EQ(engine.position(), 0) << "back past the start: the start";
    // Playing again first, so that the pause caused by the zero rate can be seen.
    playerctl({"play"});
    gdbus("org.freedesktop.DBus.Properties.Set", {kPlayer, "Rate", "<0.0>"});
    EXPECT_EQ(playerctl({"status"}), "Paused");
    EXPECT_EQ(property("CanControl"), "(<true>,)");

    playerctl({"stop"});
    EXPECT_EQ(engine.state(), PlayerEngine::State::Stopped);
    EXPECT_EQ(playerctl({"status"}), "Stopped");
}

TEST(MediaControlsName, TakesAnInstanceNameWhenAnotherNuvHasTheName)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
    QDBusConnection other = bus.client();
    // A bus name belongs to a connection, not to a process, so this second connection can stand in
    // for another running player.
    ASSERT_TRUE(other.registerService("org.mpris.MediaPlayer2.nuv"));
    PlayerEngine engine("null");

    const std::unique_ptr<MediaControls> controls = MediaControls::create(engine, "org.nuv.NUV");

    ASSERT_NE(controls, nullptr);
    // The process id makes the fallback name distinct, for example "instance1234" for process
    // 1234.
    EXPECT_EQ(controls->serviceName(),
              "org.mpris.MediaPlayer2.nuv.instance" + QString::number(QCoreApplication::applicationPid()));
}

TEST(MediaControlsName, IsAbsentWithoutASessionBus)
{
    QTemporaryDir dir;
    // Points at a socket that does not exist in a fresh directory. Merely unsetting the variable
    // could let the D-Bus library find a session bus by its default rules.
    qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir.filePath("no-bus")).toUtf8());
    PlayerEngine engine("null");
    EXPECT_EQ(MediaControls::create(engine, "org.nuv.NUV"), nullptr);
    // The address must not outlast the test, as its directory is deleted on return.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace
}  // namespace nuv

#include "media_controls_test.moc"
