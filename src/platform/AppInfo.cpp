#include "platform/AppInfo.h"

#include "core/Version.h"

#include <QCoreApplication>

namespace nuv {

QString ProgramVersion()
{
    return QString::fromStdString(VersionText(NUV_VERSION));
}

QString ProgramFolder()
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/');
}

}  // namespace nuv
