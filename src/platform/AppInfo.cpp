// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/AppInfo.h"

#include "core/Version.h"

#include <QCoreApplication>

namespace nuv {

QString programVersion()
{
    return QString::fromStdString(versionText(NUV_VERSION));
}

std::string programUserAgent()
{
    return "NUV/" + versionText(NUV_VERSION);
}

QString programFolder()
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/');
}

}  // namespace nuv
