#include "core/Names.h"
#include "platform/Dialogs.h"
#include "ui/uDownload.h"
#include "ui/uMain.h"

#include <QFileInfo>

namespace nuv {

namespace {

// True when the download window is there and free to take a transfer; otherwise says why not.
bool DownloadWindowFree()
{
    if (!frmDownload) {
        Dialogs::ShowMessage("Fail to download.");
        return false;
    }
    if (frmDownload->downloading) {
        Dialogs::ShowMessage("Running download.");
        return false;
    }
    return true;
}

}  // namespace

void TfrmMain::btnDownloadClick()
{
    if (!DownloadWindowFree())
        return;
    const int i = SelectedItem();
    if (i < 0) {
        Dialogs::ShowMessage("Fail to download.");
        return;
    }
    const std::string url = items[i].url;
    if (!ProbeEnclosure(url))
        return;

    const std::optional<QString> path =
        Dialogs::ChooseFile(this, programFolder, QString::fromStdString(NameAfter(url, '/')));
    if (!path)
        return;
    const QString name = QString::fromStdString(NameAfter(path->toStdString(), '/'));
    if (QFileInfo::exists(*path) &&
        !Dialogs::AskYesNoCaptioned(name + " is exists already. \n\nDo you want to overwrite?", "File Duplicate"))
        return;

    // The dialogs ran event loops of their own: look at the download window afresh.
    if (!DownloadWindowFree())
        return;
    frmDownload->SetDownloadName(name);
    frmDownload->Prepare(QString::fromStdString(url), *path);
    frmDownload->show();
    frmDownload->StartDownload();
}

}  // namespace nuv
