// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>

// A session bus of the test's own, gone when the test ends. The process's session bus is
// chosen at its first use, so a test makes this before anything touches the bus; CTest runs
// every case in a process of its own.
class PrivateBus {
public:
    PrivateBus()
    {
        daemon_.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
        if (daemon_.waitForStarted() && daemon_.waitForReadyRead(10'000))
            address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        if (!address_.isEmpty())
            qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
    }
    ~PrivateBus()
    {
        QDBusConnection::disconnectFromBus(kClient);
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        daemon_.kill();
        daemon_.waitForFinished();
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    QString address() const { return address_; }
    // A second connection to the bus, as another program on the desktop has.
    QDBusConnection client() const { return QDBusConnection::connectToBus(address_, kClient); }

private:
    static constexpr auto kClient = "client";
    QProcess daemon_;
    QString address_;
};
