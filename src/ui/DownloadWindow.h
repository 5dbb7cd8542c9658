#pragma once

#include "platform/DownloadService.h"

#include <QString>
#include <QWidget>

class QCloseEvent;
class QLabel;
class QProgressBar;
class QShowEvent;

namespace nuv {

class DownloadWindow;

// The transfer's status callback, living inside the download window. The window holds the first
// reference for its whole life; Release never frees it.
class TCallback final : public IBindStatusCallback {
public:
    HRESULT QueryInterface(const IID& riid, void** object) override;
    std::uint32_t AddRef() override;
    std::uint32_t Release() override;
    HRESULT OnStartBinding(std::uint32_t reserved, void* binding) override;
    HRESULT GetPriority(std::int32_t* priority) override;
    HRESULT OnLowResource(std::uint32_t reserved) override;
    HRESULT OnProgress(std::uint64_t progress, std::uint64_t progressMax, std::uint32_t statusCode,
                       const QString& statusText) override;
    HRESULT OnStopBinding(HRESULT result, const QString& error) override;
    HRESULT GetBindInfo(std::uint32_t* flags, void* bindInfo) override;
    HRESULT OnDataAvailable(std::uint32_t flags, std::uint32_t size, void* format, void* medium) override;
    HRESULT OnObjectAvailable(const IID& riid, void* object) override;

    std::uint32_t refCount = 1;
    DownloadWindow* owner = nullptr;
};

// The download window: one transfer at a time, progress in a small tool window, cancelled by
// closing it. StartDownload pumps events while it runs, so everything here may be re-entered.
class DownloadWindow : public QWidget {
    Q_OBJECT
public:
    // A tool window of `mainWindow`, centred over it whenever shown.
    explicit DownloadWindow(QWidget* mainWindow = nullptr);
    ~DownloadWindow() override;

    void SetDownloadName(const QString& name);
    void Prepare(const QString& url, const QString& path);
    // Runs the whole transfer and shows its result; returns when both are done.
    void StartDownload();
    void ShowProgress(std::uint64_t progress, std::uint64_t max);
    // The window's close: true when it may hide; during a transfer asks whether to cancel and stays.
    bool FormClose();
    // The program is quitting: end a running transfer without asking or reporting.
    void CancelForExit();

    QLabel* progressLabel_;
    QProgressBar* progressBar_;

    QString sourceUrl;
    QString targetPath;
    QString fileName;
    bool downloading = false;
    bool cancelRequested = false;
    TCallback callback;
    NetTimeouts timeouts;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool quitting_ = false;
};

}  // namespace nuv
