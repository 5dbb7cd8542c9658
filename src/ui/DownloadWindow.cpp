// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/DownloadWindow.h"

#include "platform/gui/WaitScope.h"
#include "platform/net/DownloadService.h"
#include "ui/DesignScale.h"
#include "ui/Dialogs.h"
#include "ui/RunGuarded.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>

namespace nuv {

namespace {

// The label grows with its text, as wide as it needs and never narrower than laid out.
void setLabel(QLabel* label, const QString& text)
{
    label->setText(text);
    label->setMinimumWidth(std::max(DesignScale(*label)(73), label->sizeHint().width()));
}

}  // namespace

DownloadWindow::DownloadWindow(QWidget* mainWindow, NetTimeouts timeouts)
    : QWidget(mainWindow, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      progressLabel_(new QLabel(this)),
      progressBar_(new QProgressBar(this)),
      service_(new DownloadService(timeouts, this))
{
    setObjectName("downloadWindow");
    setWindowTitle("Download");
    // Closing this window must never end the program; only the main window's does.
    setAttribute(Qt::WA_QuitOnClose, false);

    progressLabel_->setObjectName("progressLabel");
    setLabel(progressLabel_, "Downloading...");
    progressBar_->setObjectName("progressBar");
    progressBar_->setTextVisible(false);
    progressBar_->setRange(0, 100);
    progressBar_->setValue(0);
    progressBar_->setAccessibleName("Download progress");
    progressLabel_->setBuddy(progressBar_);  // read out with the bar; its name is its text
    arrangeControls();

    // Escape asks to close the window, as its close button does.
    auto* closeAction = new QAction(this);
    closeAction->setShortcut(Qt::Key_Escape);
    addAction(closeAction);
    connect(closeAction, &QAction::triggered, this, [this] { close(); });

    connect(service_, &DownloadService::progressed, this, &DownloadWindow::showProgress);
    connect(service_, &DownloadService::waiting, this, &DownloadWindow::showWaiting);
    connect(service_, &DownloadService::finished, this, [this](TransferResult result, const QString& reason) {
        runGuarded([&] { onTransferFinished(result, reason); });
    });
}

DownloadWindow::~DownloadWindow() = default;

// The label above the bar, each at its drawn size for the current font or what its text needs.
void DownloadWindow::arrangeControls()
{
    delete layout();
    const DesignScale scale(*this);
    progressLabel_->setFixedHeight(scale.fit({0, 13}, {0, progressLabel_->fontMetrics().height()}).height());
    setLabel(progressLabel_, progressLabel_->text());
    progressBar_->setMinimumWidth(scale(260));
    progressBar_->setFixedHeight(scale(18));

    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, scale(1), 0, 0);
    rows->setSpacing(scale(1));
    rows->addWidget(progressLabel_, 0, Qt::AlignLeft);
    rows->addWidget(progressBar_);
    rows->activate();
    setFixedSize(rows->totalMinimumSize());
    rows->setGeometry(rect());  // now, not when first shown: the controls' sizes are read before that
}

void DownloadWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange && layout())
        arrangeControls();
    QWidget::changeEvent(event);
}

void DownloadWindow::start(const QString& url, const QString& path, const QString& shownName, quint64 announcedLength)
{
    if (busy_)
        return;
    quitting_ = false;
    reconnecting_ = false;
    progressBar_->setValue(0);
    if (!shownName.isEmpty()) {
        setLabel(progressLabel_, "Downloading...  ");
        setWindowTitle("Download " + shownName);
    }
    show();
    if (url.isEmpty() || path.isEmpty())
        return;
    busy_ = service_->start(url, path, announcedLength);
}

void DownloadWindow::cancelForExit()
{
    quitting_ = true;
    service_->stop();
    busy_ = false;
    hide();
}

void DownloadWindow::showProgress(quint64 received, quint64 total)
{
    if (reconnecting_) {
        // The reports go on while the transfer waits, with the count it will resume from; the
        // label keeps saying it waits until that count moves.
        if (!receivedWhileWaiting_)
            receivedWhileWaiting_ = received;
        if (received != *receivedWhileWaiting_) {
            reconnecting_ = false;
            if (total == 0)
                setLabel(progressLabel_, "Downloading...  ");
        }
    }
    // Without a total there is nothing to show: the bar and label stay as they are.
    if (total == 0)
        return;
    // Past 100 (a server that understated the size) the bar stands full, as a native bar clamps.
    progressBar_->setValue(static_cast<int>(std::min<std::int64_t>(downloadPercent(received, total), 100)));
    if (!reconnecting_)
        setLabel(progressLabel_, QString::fromStdString(downloadProgressText(received, total)));
}

void DownloadWindow::showWaiting(int secondsLeft)
{
    if (!reconnecting_) {
        reconnecting_ = true;
        receivedWhileWaiting_.reset();
    }
    setLabel(progressLabel_, secondsLeft > 0 ? QString("Reconnecting in %1 s…").arg(secondsLeft) : "Reconnecting…");
}

// A result that ends while a handler waits or a question is open (whether to cancel, "Exit?") is
// shown once that has ended, never inside it.
void DownloadWindow::onTransferFinished(TransferResult result, const QString& reason)
{
    runOutsideWaits(this, [this, result, reason] {
        if (!quitting_)
            runGuarded([&] { report(result, reason); });
    });
}

// The reason goes behind Show Details, so that the message stays the same for every failure.
void DownloadWindow::report(TransferResult result, const QString& reason)
{
    Dialogs::showMessage(QString::fromStdString(downloadResultMessage(result)), reason);
    busy_ = false;
    close();
    emit finished(result);
}

bool DownloadWindow::mayClose()
{
    if (!busy_ || quitting_)
        return true;
    if (askingToCancel_)
        return false;
    askingToCancel_ = true;
    const bool cancel = Dialogs::askYesNo("Do you want to cancel download?", Dialogs::Icon::Warning);
    askingToCancel_ = false;
    // A transfer that ended while the question was open keeps its result: there is nothing left to
    // cancel. Its result is shown once this close request has been refused.
    if (cancel && service_->isRunning())
        service_->cancel();
    return false;
}

void DownloadWindow::closeEvent(QCloseEvent* event)
{
    bool mayHide = false;
    runGuarded([&] { mayHide = mayClose(); });
    event->setAccepted(mayHide);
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
