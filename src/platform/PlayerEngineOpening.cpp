// SPDX-License-Identifier: GPL-3.0-or-later

// Opening a medium: the load, the wait until it plays or fails, and the second open after a lost
// connection.

#include "core/Error.h"
#include "platform/WaitScope.h"
#include "platform/detail/PlayerEngineImpl.h"

#include <QEventLoop>
#include <QTimer>

namespace nuv {

void PlayerEngine::Impl::waitUntilOpen()
{
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(settings.networkTimeout * 2 + std::chrono::seconds(5));
    openWait = &loop;
    showWait();
    mpv.drain();
    if (!openSettled()) {
        const WaitScope waiting;
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    openWait = nullptr;
    showWait();

    if (loadFailure) {
        // mpv hands out queued events before log lines, so the line that explains the
        // failure may still be waiting behind the end of the file.
        mpv.drain();
        throw Error(reason(*loadFailure));
    }
    if (!openSettled()) {
        mpv.command({"stop"});
        throw Error(reason("opening the medium timed out"));
    }
}

std::string PlayerEngine::Impl::reason(const std::string& failure) const
{
    return firstComplaint.empty() ? failure : failure + " (" + firstComplaint + ")";
}

void PlayerEngine::Impl::load(int startMs)
{
    if (url.isEmpty())
        throw Error("No medium is named.");
    mpv.start(settings);
    started = false;
    restarted = false;
    seekTarget.reset();
    loadFailure.reset();
    firstComplaint.clear();
    networkComplaint.clear();
    placeAtComplaint = 0;
    lengthAtComplaint = 0;
    mpv.setFlag("pause", true);
    try {
        entry = mpv.load(url.toStdString(), startMs);
        waitUntilOpen();
    } catch (const Error&) {
        entry = 0;
        throw;
    }
    open = true;
}

void PlayerEngine::Impl::resume()
{
    const Lost kept = *lost;
    try {
        load(kept.place);
    } catch (const Error& e) {
        emit owner.connectionLost(QString::fromUtf8(e.what()));
        return;
    }
    lost.reset();
    mpv.setFlag("pause", false);
    stopped = false;
    showState();
    emit owner.lengthChanged(length());
}

}  // namespace nuv
