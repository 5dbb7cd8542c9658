// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/desktop/Handover.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <utility>

namespace nuv {

namespace {

constexpr auto kObjectPath = "/org/nuv/NUV/Handover";
constexpr auto kInterface = "org.nuv.NUV.Handover";
constexpr int kAnswerMs = 1000;

}  // namespace

std::unique_ptr<HandoverService> HandoverService::create(const QString& desktopId)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (desktopId.isEmpty() || !bus.isConnected() || !bus.interface())
        return nullptr;
    std::unique_ptr<HandoverService> service(new HandoverService(desktopId));
    // The object is in place before the name appears, so a start that finds the name can use it.
    if (!bus.registerObject(kObjectPath, service.get(), QDBusConnection::ExportScriptableSlots))
        return nullptr;
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus.interface()->registerService(
        desktopId, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        bus.unregisterObject(kObjectPath);
        return nullptr;
    }
    return service;
}

HandoverService::HandoverService(QString serviceName) : serviceName_(std::move(serviceName)) {}

HandoverService::~HandoverService()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterObject(kObjectPath);
    bus.unregisterService(serviceName_);
}

void HandoverService::Open(const QString& address)
{
    // Queued: the caller waits for the answer, and opening a feed waits on the network.
    QMetaObject::invokeMethod(
        this, [this, address] { emit addressArrived(address); }, Qt::QueuedConnection);
}

bool handOver(const QString& desktopId, const QString& address)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (desktopId.isEmpty() || !bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(desktopId, kObjectPath, kInterface, QStringLiteral("Open"));
    call << address;
    call.setAutoStartService(false);  // only a NUV that already runs
    const QDBusMessage reply = bus.call(call, QDBus::Block, kAnswerMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

}  // namespace nuv
