#include "core/Names.h"
#include "platform/Dialogs.h"
#include "ui/DownloadWindow.h"
#include "ui/MainWindow.h"

#include <QFileInfo>

namespace nuv {

namespace {

// True when the download window is there and free to take a transfer; otherwise says why not.
bool downloadWindowFree()
{
    if (!frmDownload) {
        Dialogs::showMessage("Fail to download.");
        return false;
    }
    if (frmDownload->busy()) {
        Dialogs::showMessage("Running download.");
        return false;
    }
    return true;
}

}  // namespace

void MainWindow::onDownloadClicked()
{
    if (!downloadWindowFree())
        return;
    const int i = selectedIndex();
    if (i < 0) {
        Dialogs::showMessage("Fail to download.");
        return;
    }
    const std::string url = episodes_[i].url;
    if (!probeEnclosure(url))
        return;

    const std::optional<QString> path =
        Dialogs::chooseFile(this, programFolder_, QString::fromStdString(nameAfter(url, '/')));
    if (!path)
        return;
    const QString name = QString::fromStdString(nameAfter(path->toStdString(), '/'));
    if (QFileInfo::exists(*path) &&
        !Dialogs::askYesNoCaptioned(name + " is exists already. \n\nDo you want to overwrite?", "File Duplicate"))
        return;

    // The dialogs ran event loops of their own: look at the download window afresh.
    if (!downloadWindowFree())
        return;
    frmDownload->start(QString::fromStdString(url), *path, name);
}

}  // namespace nuv
