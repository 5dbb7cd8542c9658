// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/SaveFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace nuv {

namespace {

// Tries the program's folder, then Downloads, taking the first that is a writable directory, and
// falls back to the home folder untested.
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
    // mkpath() also succeeds for a folder that already exists, so writability is tested
    // separately.
    if (!downloads.isEmpty() && QDir().mkpath(downloads) && canWriteIn(downloads))
        return downloads;
    return QDir::homePath();
}

}  // namespace nuv
