// SPDX-License-Identifier: GPL-3.0-or-later

// Opening a medium: the load, the wait until it plays or fails, and the second open after a lost
// connection.

#include "core/Error.h"
#include "core/UrlText.h"
#include "platform/gui/WaitScope.h"
#include "platform/net/ProxyChoice.h"
#include "platform/net/TrustStore.h"
#include "platform/player/detail/PlayerEngineImpl.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>

namespace nuv {

namespace {

constexpr std::chrono::minutes kOpenBackstop{5};

}  // namespace

void PlayerEngine::Impl::waitUntilOpen()
{
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    // ffmpeg gives up on a read that waits longer than the network timeout, so silence ends the
    // open; bytes that keep coming, such as a big cover on a slow link, may take their time. The
    // backstop is only for a wait nothing else would end.
    deadline.start(std::max<std::chrono::milliseconds>(kOpenBackstop, settings.networkTimeout * 2));
    openWait = &loop;
    showWait();
    QElapsedTimer waited;
    waited.start();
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
        // The player says only that the stream failed to open when its read timed out. Neither
        // the network layer nor the secure one had anything to say, and the wait was as long as
        // the timeout.
        if (loadUnreadable && networkComplaint.empty() && !secureFailure &&
            waited.hasExpired(settings.networkTimeout.count())) {
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(settings.networkTimeout).count();
            throw Error(reason("the server sent nothing for " + std::to_string(std::max<long long>(1, seconds)) +
                               " s (" + *loadFailure + ")"));
        }
        throw Error(reason(*loadFailure));
    }
    if (!openSettled()) {
        mpv.command({"stop"});
        throw Error(reason("opening the medium timed out"));
    }
    mpv.drain();  // what came with the restart
    if (openedEmpty()) {
        // An index out of reach (an MP4's, written after its audio, from a host without ranges),
        // or nothing in it that decodes. The player's own complaint says which.
        mpv.command({"stop"});
        throw Error(noAudio());
    }
}

std::string PlayerEngine::Impl::reason(const std::string& failure) const
{
    const std::string told = firstComplaint.empty() ? failure : failure + " (" + firstComplaint + ")";
    return secureFailure ? "the secure connection to the server could not be made: " + told : told;
}

void PlayerEngine::Impl::load(int startMs)
{
    if (url.isEmpty())
        throw Error("No medium is named.");
    if (settings.caFile.empty())
        settings.caFile = curl::systemCaFile();
    mpv.start(settings);
    // The road every other request to this address takes; a proxy the player cannot speak is
    // said, rather than gone round.
    const ProxyChoice road = proxyFor(url.toStdString());
    if (road.kind == ProxyChoice::Kind::Other)
        throw Error("the player cannot use the proxy " + withoutPassword(road.proxy) + " (only an http:// proxy)");
    if (!mpv.setProxy(road.proxy))
        throw Error("the player refused the proxy setting, so it would not go the way every other request goes");
    started = false;
    restarted = false;
    seekTarget.reset();
    loadFailure.reset();
    loadUnreadable = false;
    firstComplaint.clear();
    secureFailure = false;
    networkComplaint.clear();
    mediumComplaint.clear();
    reading = {};
    told.audioDecoded = false;
    told.sized = false;
    fromStart = startMs == 0;
    resumable = false;
    placeAtComplaint = 0;
    lengthAtComplaint = 0;
    duration = 0;
    told.position = startMs;
    told.atEnd = false;
    leavingEnd = false;
    ended = false;
    setPaused(true);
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
    retry.stop();
    try {
        load(lost->place);
    } catch (const Error& e) {
        if (stillRidingOut()) {
            stopped = false;
            setWaiting(true);
            showState();
            retry.start(retryInterval);
        } else {
            emit owner.connectionLost(QString::fromUtf8(e.what()));
        }
        return;
    }
    playOn();
}

void PlayerEngine::Impl::tryAgain()
{
    if (!waiting || !lost || openWait)
        return;
    try {
        load(lost->place);
    } catch (const Error& e) {
        if (!waiting)
            return;  // let go meanwhile
        if (stillRidingOut()) {
            retry.start(retryInterval);
            return;
        }
        setWaiting(false);
        outage.invalidate();
        showState();
        emit owner.connectionLost(QString::fromUtf8(e.what()));
        return;
    }
    playOn();
}

void PlayerEngine::Impl::playOn()
{
    // Unpaused before the place is forgotten, so that the state reads Playing throughout.
    setPaused(false);
    lost.reset();
    outage.invalidate();
    stopped = false;
    setWaiting(false);
    showState();
    showLength();
}

}  // namespace nuv
