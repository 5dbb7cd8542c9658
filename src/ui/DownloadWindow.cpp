#include "ui/DownloadWindow.h"

#include "platform/Dialogs.h"
#include "ui/RunGuarded.h"
#include "ui/WindowFont.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QShowEvent>
#include <algorithm>

namespace nuv {

namespace {

// The label grows with its text, as wide as it needs and never narrower than laid out.
void setLabel(QLabel* label, const QString& text)
{
    label->setText(text);
    label->resize(std::max(73, label->sizeHint().width()), 13);
}

}  // namespace

HRESULT TCallback::QueryInterface(const IID& riid, void** object)
{
    *object = nullptr;
    if (riid != IID_IUnknown && riid != IID_IBindStatusCallback)
        return E_NOINTERFACE;
    *object = static_cast<IBindStatusCallback*>(this);
    AddRef();
    return S_OK;
}

std::uint32_t TCallback::AddRef()
{
    return ++refCount;
}

std::uint32_t TCallback::Release()
{
    return --refCount;
}

HRESULT TCallback::OnStartBinding(std::uint32_t, void*)
{
    return E_NOTIMPL;
}

HRESULT TCallback::GetPriority(std::int32_t*)
{
    return E_NOTIMPL;
}

HRESULT TCallback::OnLowResource(std::uint32_t)
{
    return E_NOTIMPL;
}

// Pumps events twice so the window stays alive; a cancel confirmed during the first pump ends the
// transfer with this report, one confirmed during the second with the next.
HRESULT TCallback::OnProgress(std::uint64_t progress, std::uint64_t progressMax, std::uint32_t, const QString&)
{
    if (!owner)
        return S_OK;
    QCoreApplication::processEvents();
    if (progressMax != 0)
        owner->ShowProgress(progress, progressMax);
    if (owner->cancelRequested)
        return E_ABORT;
    QCoreApplication::processEvents();
    return S_OK;
}

HRESULT TCallback::OnStopBinding(HRESULT, const QString&)
{
    return E_NOTIMPL;
}

HRESULT TCallback::GetBindInfo(std::uint32_t*, void*)
{
    return E_NOTIMPL;
}

HRESULT TCallback::OnDataAvailable(std::uint32_t, std::uint32_t, void*, void*)
{
    return E_NOTIMPL;
}

HRESULT TCallback::OnObjectAvailable(const IID&, void*)
{
    return E_NOTIMPL;
}

DownloadWindow::DownloadWindow(QWidget* mainWindow)
    : QWidget(mainWindow, Qt::Tool), progressLabel_(new QLabel(this)), progressBar_(new QProgressBar(this))
{
    setFixedSize(260, 33);
    setFont(windowFont());
    setWindowTitle("Download");
    // Closing this window must never end the program; only the main window's does.
    setAttribute(Qt::WA_QuitOnClose, false);

    progressLabel_->move(0, 1);
    setLabel(progressLabel_, "Downloading...");
    progressBar_->setGeometry(0, 15, 260, 18);
    progressBar_->setTextVisible(false);
    progressBar_->setRange(0, 100);
    progressBar_->setValue(0);
}

DownloadWindow::~DownloadWindow() = default;

void DownloadWindow::SetDownloadName(const QString& name)
{
    fileName = name;
}

void DownloadWindow::Prepare(const QString& url, const QString& path)
{
    sourceUrl = url;
    targetPath = path;
    downloading = false;
    cancelRequested = false;
    progressBar_->setRange(0, 100);
    progressBar_->setValue(0);
    if (fileName.isEmpty())
        return;
    setLabel(progressLabel_, "Downloading...  ");
    setWindowTitle("Download " + fileName);
}

void DownloadWindow::StartDownload()
{
    if (sourceUrl.isEmpty() || targetPath.isEmpty())
        return;
    downloading = true;
    callback.owner = this;
    // There is no internet cache to clear here; the service asks for a fresh copy instead.
    HRESULT result = E_FAIL;
    try {
        result = DownloadToFile(sourceUrl, targetPath, callback, timeouts);
    } catch (...) {
        downloading = false;
        throw;
    }
    // The transfer pumped events: the program may be quitting by now.
    if (!quitting_)
        Dialogs::showMessage(QString::fromStdString(downloadResultMessage(result, cancelRequested)));
    downloading = false;
    close();
}

void DownloadWindow::ShowProgress(std::uint64_t progress, std::uint64_t max)
{
    progressBar_->setRange(0, 100);
    // Past 100 (a server that understated the size) the bar stands full, as a native bar clamps.
    progressBar_->setValue(static_cast<int>(std::min<std::int64_t>(downloadPercent(progress, max), 100)));
    setLabel(progressLabel_, QString::fromStdString(downloadProgressText(progress, max)));
}

bool DownloadWindow::FormClose()
{
    if (!downloading || quitting_)
        return true;
    if (Dialogs::askYesNo("Do you want to cancel download?", Dialogs::Icon::Warning))
        cancelRequested = true;
    return false;
}

void DownloadWindow::CancelForExit()
{
    quitting_ = true;
    cancelRequested = true;
    hide();
}

void DownloadWindow::closeEvent(QCloseEvent* event)
{
    bool mayClose = false;
    runGuarded([&] { mayClose = FormClose(); });
    event->setAccepted(mayClose);
}

void DownloadWindow::showEvent(QShowEvent* event)
{
    if (QWidget* mainWindow = parentWidget(); mainWindow && !event->spontaneous()) {
        QRect frame = frameGeometry();
        frame.moveCenter(mainWindow->frameGeometry().center());
        move(frame.topLeft());
    }
    QWidget::showEvent(event);
}

}  // namespace nuv
