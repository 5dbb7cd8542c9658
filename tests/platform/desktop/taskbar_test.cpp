// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/desktop/Taskbar.h"
#include "support/PrivateBus.h"

#include <gtest/gtest.h>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QTemporaryDir>
#include <QTest>

namespace nuv {
namespace {

// Checks that progress given to the taskbar object goes out on the session bus as a Unity launcher
// Update signal, and that no object is created when the bus cannot be reached. The watcher listens
// on a second connection, subscribed before the taskbar exists so that the first signal is not
// missed, and receives it while the test waits with the event loop running.
class LauncherWatcher : public QObject {
    Q_OBJECT
public:
    std::vector<QDBusMessage> seen;

public slots:
    void Update(const QDBusMessage& message) { seen.push_back(message); }
};

TEST(Taskbar, SendsLauncherProgressOnTheSessionBus)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
    QDBusConnection observer = bus.client();
    ASSERT_TRUE(observer.isConnected());
    LauncherWatcher watcher;
    ASSERT_TRUE(
        observer.connect({}, {}, "com.canonical.Unity.LauncherEntry", "Update", &watcher, SLOT(Update(QDBusMessage))));

    std::unique_ptr<Taskbar> taskbar = Taskbar::create("org.nuv.NUV");
    ASSERT_NE(taskbar, nullptr);
    taskbar->setProgress(1500, 6000);

    ASSERT_TRUE(QTest::qWaitFor([&] { return !watcher.seen.empty(); }, 10'000));
    // The signal carries the desktop entry's address and a map of properties, which is still
    // marshalled and needs qdbus_cast.
    const QList<QVariant> args = watcher.seen.front().arguments();
    ASSERT_EQ(args.size(), 2);
    EXPECT_EQ(args[0].toString(), "application://org.nuv.NUV.desktop");
    const QVariantMap properties = qdbus_cast<QVariantMap>(args[1]);
    EXPECT_EQ(properties.value("progress").metaType(), QMetaType::fromType<double>());
    // Progress is sent as a fraction: 1500 of 6000 is 0.25.
    EXPECT_DOUBLE_EQ(properties.value("progress").toDouble(), 0.25);
    EXPECT_EQ(properties.value("progress-visible"), QVariant(true));
}

TEST(Taskbar, IsAbsentWithoutASessionBus)
{
    QTemporaryDir dir;
    qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir.filePath("no-bus")).toUtf8());
    EXPECT_EQ(Taskbar::create("org.nuv.NUV"), nullptr);
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace
}  // namespace nuv

#include "taskbar_test.moc"
