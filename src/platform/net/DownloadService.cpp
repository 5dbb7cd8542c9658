// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/net/DownloadService.h"

#include "platform/net/detail/Curl.h"
#include "platform/net/detail/DownloadSession.h"

#include <QSaveFile>

namespace nuv {

DownloadService::DownloadService(NetTimeouts timeouts, QObject* parent) : QObject(parent), timeouts_(timeouts) {}

DownloadService::~DownloadService()
{
    stop();
}

bool DownloadService::start(const QString& url, const QString& path, quint64 announcedLength)
{
    if (running_)
        return false;
    // libcurl's global set-up must be done before the worker can race anyone to it.
    curl::initialise();
    if (worker_.joinable())
        worker_.join();
    cancelled_ = false;
    running_ = true;
    worker_ = std::thread(&DownloadService::run, this, url.toUtf8(), path, announcedLength, ++generation_);
    return true;
}

void DownloadService::cancel()
{
    cancelled_ = true;
}

void DownloadService::stop()
{
    cancel();
    if (worker_.joinable())
        worker_.join();
    running_ = false;
    ++generation_;
}

// The worker. It reaches this object only by queued calls, which run on the owner's thread; those
// of a transfer that stop() has ended find another generation there and do nothing.
void DownloadService::run(QByteArray url, QString path, quint64 announcedLength, quint64 generation)
{
    const download::Report report = [this, generation](std::uint64_t received, std::uint64_t total) {
        QMetaObject::invokeMethod(
            this,
            [this, generation, received, total] {
                if (generation == generation_)
                    emit progressed(received, total);
            },
            Qt::QueuedConnection);
    };
    const download::PauseReport pauseReport = [this, generation](int secondsLeft) {
        QMetaObject::invokeMethod(
            this,
            [this, generation, secondsLeft] {
                if (generation == generation_)
                    emit waiting(secondsLeft);
            },
            Qt::QueuedConnection);
    };
    TransferResult result = TransferResult::CannotSave;
    QString reason;
    {
        // Written beside the target and renamed over it only by commit(); dropped unless committed.
        QSaveFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            download::Session session(url, timeouts_, announcedLength, cancelled_, report, pauseReport, file);
            result = session.run();
            reason = session.reason(result);
        } else {
            reason = file.errorString();
        }
    }
    QMetaObject::invokeMethod(
        this,
        [this, generation, result, reason] {
            if (generation != generation_)
                return;
            worker_.join();
            running_ = false;
            emit finished(result, reason);
        },
        Qt::QueuedConnection);
}

}  // namespace nuv
