// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/RunDownload.h"

#include "platform/net/DownloadService.h"

#include <gtest/gtest.h>
#include <QEventLoop>
#include <QTimer>

namespace nuv {

// Makes an asynchronous transfer look like one call: the lambda stores the reported result and
// reason, then quits the local loop that exec() is waiting in.
DownloadOutcome runDownload(DownloadService& service, const QString& url, const QString& path, quint64 announcedLength)
{
    DownloadOutcome outcome;
    QEventLoop loop;
    const QMetaObject::Connection ended =
        QObject::connect(&service, &DownloadService::finished, [&](TransferResult result, const QString& why) {
            outcome.result = result;
            outcome.reason = why;
            loop.quit();
        });
    QTimer::singleShot(60'000, &loop, &QEventLoop::quit);
    EXPECT_TRUE(service.start(url, path, announcedLength));
    EXPECT_TRUE(service.isRunning());
    loop.exec();
    // The lambda holds references to this call's locals, so it must be detached before they go, as
    // the service lives on.
    QObject::disconnect(ended);
    return outcome;
}

}  // namespace nuv
