// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/AppInfo.h"

#include "core/Version.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace nuv {

// Gives the program's version text, the folder it runs from, and a folder to save in, chosen by
// testing which one can be written to.
QString programVersion()
{
    return QString::fromStdString(versionText(NUV_VERSION));
}

// Ends in "/", so a file name can be appended directly. Qt needs the application object to exist
// before this is called.
QString programFolder()
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/');
}

}  // namespace nuv

namespace nuv {

namespace {

bool canWriteIn(const QString& folder)
{
    const QFileInfo info(folder);
    return info.isDir() && info.isWritable();
}

}  // namespace

QString saveFolder(const QString& programFolder)
{
    if (canWriteIn(programFolder))
        return programFolder;
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // mkpath creates the folder when missing and also succeeds when it exists, so it must run
    // before the write test.
    if (!downloads.isEmpty() && QDir().mkpath(downloads) && canWriteIn(downloads))
        return downloads;
    // The last resort is returned without a test.
    return QDir::homePath();
}

}  // namespace nuv
