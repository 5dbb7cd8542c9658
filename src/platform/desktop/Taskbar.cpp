// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/desktop/Taskbar.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

namespace nuv {

namespace {

// Any object path will do: docks match the signal by the application URI it carries.
constexpr auto kObjectPath = "/org/nuv/LauncherEntry";
constexpr auto kInterface = "com.canonical.Unity.LauncherEntry";

}  // namespace

std::unique_ptr<Taskbar> Taskbar::create(const QString& desktopId)
{
    if (!QDBusConnection::sessionBus().isConnected())
        return nullptr;
    return std::unique_ptr<Taskbar>(new Taskbar("application://" + desktopId + ".desktop"));
}

Taskbar::Taskbar(QString appUri) : appUri_(std::move(appUri)) {}

void Taskbar::setProgress(quint64 completed, quint64 total)
{
    // Both counts become doubles before the division, since an integer quotient would stay 0 until
    // the transfer is complete: 50 of 200 gives 0.25. A total of 0 gives 0.0 and never reaches the
    // division.
    const double progress = total == 0 ? 0.0 : static_cast<double>(completed) / static_cast<double>(total);
    QDBusMessage update = QDBusMessage::createSignal(kObjectPath, kInterface, "Update");
    update << appUri_ << QVariantMap{{"progress", progress}, {"progress-visible", true}};
    QDBusConnection::sessionBus().send(update);
}

}  // namespace nuv
