// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <memory>

namespace nuv {

// Progress on the program's launcher or taskbar entry, sent as the
// com.canonical.Unity.LauncherEntry "Update" signal on the session bus (KDE Plasma and the
// common docks show it).
class Taskbar {
public:
    // Null when there is no session bus; `desktopId` names the installed .desktop file, without ".desktop".
    static std::unique_ptr<Taskbar> create(const QString& desktopId);

    // Shows completed / total; failures to send are ignored.
    void setProgress(quint64 completed, quint64 total);

private:
    explicit Taskbar(QString appUri);
    QString appUri_;
};

}  // namespace nuv
