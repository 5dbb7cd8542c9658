/*
 * Keeps what one transfer needs: a widget with its name, URL and target path, a label and a
 * progress bar, and a status callback held as a member. The main window's download handler first
 * checks that frmDownload is set and downloading is false, then calls SetDownloadName and Prepare,
 * shows the widget and calls StartDownload. When the main window closes, it calls CancelForExit.
 */
#pragma once

#include "platform/DownloadService.h"

#include <QString>
#include <QWidget>

class QLabel;
class QProgressBar;

namespace nuv {

class TfrmDownload;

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
    TfrmDownload* owner = nullptr;
};

class TfrmDownload : public QWidget {
    Q_OBJECT
public:
    explicit TfrmDownload(QWidget* mainWindow = nullptr);

    void SetDownloadName(const QString& name);
    void Prepare(const QString& url, const QString& path);
    void StartDownload();
    void ShowProgress(std::uint64_t progress, std::uint64_t max);
    // The program is quitting: end a running transfer without asking or reporting.
    void CancelForExit();

    QLabel* lblDownload;
    QProgressBar* prgDownload;

    QString sourceUrl;
    QString targetPath;
    QString fileName;
    bool downloading = false;
    bool cancelRequested = false;
    // Held by value, so it lives as long as the window, whatever its refCount says.
    TCallback callback;
};

// Null at the start, so callers test it before use.
extern TfrmDownload* frmDownload;

}  // namespace nuv
