// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/Names.h"
#include "core/ProposedName.h"
#include "platform/net/EpisodeAddress.h"
#include "ui/Dialogs.h"
#include "ui/DownloadWindow.h"
#include "ui/MainWindow.h"
#include "ui/SaveFolder.h"

#include <QFileInfo>

namespace nuv {

namespace {

// True when the download window is free to take a transfer; otherwise says why not.
bool downloadWindowFree(const DownloadWindow* downloadWindow)
{
    if (!downloadWindow) {
        Dialogs::showMessage("Fail to download.");
        return false;
    }
    if (downloadWindow->busy()) {
        Dialogs::showMessage("Running download.");
        return false;
    }
    return true;
}

}  // namespace

// Returns once the transfer has started; the download window reports its result.
void MainWindow::onDownloadClicked()
{
    if (!downloadWindowFree(downloadWindow_))
        return;
    const int i = selectedIndex();
    if (i < 0) {
        Dialogs::showMessage("Fail to download.");
        return;
    }
    // The name proposed is the enclosure's as written; the check and the transfer ask for the
    // address it stands for.
    const std::string url = episodes_[i].url;
    const std::string address = episodeAddress(url, settings_.feedUrl.toStdString());
    std::uint64_t announcedLength = 0;
    if (!probeEnclosure(address, &announcedLength))
        return;

    const std::optional<QString> path =
        Dialogs::chooseFile(this, saveFolder(programFolder_), QString::fromStdString(proposedFileName(url)));
    if (!path)
        return;
    const QString name = QString::fromStdString(nameAfter(path->toStdString(), '/'));
    if (QFileInfo::exists(*path) &&
        !Dialogs::askYesNoCaptioned(name + " is exists already. \n\nDo you want to overwrite?", "File Duplicate"))
        return;

    // The dialogs ran event loops of their own: look at the download window afresh.
    if (!downloadWindowFree(downloadWindow_))
        return;
    downloadWindow_->start(QString::fromStdString(address), *path, name, announcedLength);
}

}  // namespace nuv
