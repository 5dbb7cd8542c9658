// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>
#include <QString>
#include <memory>

namespace nuv {

// One window per session: the running NUV owns the name `desktopId` on the session bus, and a
// later start hands it the address it was given instead of opening a window of its own.
class HandoverService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.nuv.NUV.Handover")
public:
    // Null, and silent, without a session bus or when another process has the name.
    static std::unique_ptr<HandoverService> create(const QString& desktopId);
    ~HandoverService() override;

signals:
    void addressArrived(const QString& address);

public slots:
    // The bus method: answered at once, whatever the window is doing; the address follows as
    // addressArrived from the event loop.
    Q_SCRIPTABLE void Open(const QString& address);

private:
    explicit HandoverService(QString serviceName);
    const QString serviceName_;
};

// Hands `address` to the NUV that owns `desktopId` on the session bus. False without a bus, with
// no NUV there, or when it did not answer within a second: then this process opens its own window.
bool handOver(const QString& desktopId, const QString& address);

}  // namespace nuv
