// SPDX-License-Identifier: GPL-3.0-or-later

// A stream that broke off: the place kept, and the wait for a server that has gone away.

#include "platform/player/detail/PlayerEngineImpl.h"

#include <utility>

namespace nuv {

PlayerEngine::Impl::Lost PlayerEngine::Impl::letGo()
{
    // The last place and length told; an unload before any was told keeps where the complaint came.
    const bool known = told.position.has_value() && duration > 0;
    const Lost kept{known ? position() : placeAtComplaint, known ? length() : lengthAtComplaint, canSeek()};
    setPaused(true);
    mpv.command({"stop"});
    forget();
    return kept;
}

void PlayerEngine::Impl::interrupted(const std::string& failure)
{
    // A server without byte ranges would send the medium from its first byte again: what it could
    // not send is lost. Paused, nobody waits for the rest.
    if (resumable && shownState == State::Playing)
        waitForServer();
    else
        loseConnection(failure);
}

void PlayerEngine::Impl::loseConnection(const std::string& failure)
{
    std::string why = networkComplaint.empty() ? failure : networkComplaint;
    if (why.empty())
        why = "the server stopped sending the medium";
    lost = letGo();
    stopped = false;
    showState();
    showLength();
    emit owner.connectionLost(QString::fromStdString(why));
}

void PlayerEngine::Impl::waitForServer()
{
    lost = letGo();
    stopped = false;
    outage.start();
    setWaiting(true);
    showState();
    showLength();
    retry.start(0);
}

void PlayerEngine::Impl::setWaiting(bool on)
{
    if (!on)
        retry.stop();
    if (on != std::exchange(waiting, on))
        emit owner.reconnectingChanged(on);
    showWait();
}

bool PlayerEngine::Impl::stillRidingOut() const
{
    return outage.isValid() && !outage.hasExpired(outageLimit.count());
}

}  // namespace nuv
