// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/Transfer.h"
#include "platform/net/NetTimeouts.h"

#include <QString>
#include <QWidget>
#include <optional>

class QCloseEvent;
class QLabel;
class QProgressBar;
class QShowEvent;

namespace nuv {

class DownloadService;

// The download window: one transfer at a time, its progress in a small tool window, cancelled by
// closing the window. The transfer runs on a worker; this window only shows what it reports.
class DownloadWindow : public QWidget {
    Q_OBJECT
public:
    // A tool window of `mainWindow` (its transient child, with neither minimise nor maximise),
    // centred over it whenever shown.
    explicit DownloadWindow(QWidget* mainWindow = nullptr, NetTimeouts timeouts = {});
    ~DownloadWindow() override;

    // Shows the window and starts transferring `url` to the file `path`. The caption names
    // `shownName`; an empty name leaves the captions as they were. Returns at once; the result is
    // shown in a message box, and told by finished() once the user has acknowledged it. With an
    // empty url or path the window is shown and nothing starts. Does nothing while busy().
    // `announcedLength` is the file's length as the episode check was told it, 0 when unknown.
    void start(const QString& url, const QString& path, const QString& shownName, quint64 announcedLength = 0);
    // From start() until the result message has been acknowledged.
    bool busy() const { return busy_; }
    // The program is quitting: stop a running transfer at once, leaving no file, and hide. Nothing
    // more is asked or said, and finished() is not emitted.
    void cancelForExit();

signals:
    void finished(nuv::TransferResult result);

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void arrangeControls();
    void showProgress(quint64 received, quint64 total);
    void showWaiting(int secondsLeft);
    void onTransferFinished(TransferResult result, const QString& reason);
    void report(TransferResult result, const QString& reason);
    // True when the window may hide; during a transfer asks whether to cancel, and stays.
    bool mayClose();

    QLabel* progressLabel_;
    QProgressBar* progressBar_;
    DownloadService* service_;
    bool busy_ = false;
    // Between a dropped connection and the first new bytes: the label says so, the bar stays.
    bool reconnecting_ = false;
    std::optional<quint64> receivedWhileWaiting_;
    bool askingToCancel_ = false;
    bool quitting_ = false;
};

}  // namespace nuv
