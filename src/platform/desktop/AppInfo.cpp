// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/desktop/AppInfo.h"

#include "core/Version.h"

#include <QCoreApplication>

namespace nuv {

QString programVersion()
{
    return QString::fromStdString(versionText(NUV_VERSION));
}

QString programFolder()
{
    // applicationDirPath needs the application object, so call this only once a QCoreApplication
    // has been created.
    return QCoreApplication::applicationDirPath() + QLatin1Char('/');
}

}  // namespace nuv
