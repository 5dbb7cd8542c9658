// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/net/NetTimeouts.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace nuv {

// Plain HTTP requests, bounded in time as NetTimeouts says. Every failure throws nuv::Error with a
// message fit for the user. An object may be used from any thread, one request at a time.
class HttpClient {
public:
    // `caFile` names the certificates to trust in place of the system's store; tests hand it the
    // authority of their own loopback server. Empty, as the program leaves it, trusts the system's.
    explicit HttpClient(NetTimeouts timeouts = {}, std::string caFile = {});

    // HEAD request over HTTP/1.1 with Accept "text/html, */*", under the one request policy (see
    // curl::applyPolicy), sending the same headers at each redirect. Succeeds when the final
    // answer is 2xx; otherwise throws with its status line ("HTTP/1.1 404 Not Found") or the
    // transport's reason. A host that refuses HEAD (400, 403, 405, 501) is asked for the
    // first byte instead, and that answer decides the same way. Returns the file's announced length, 0 when
    // none was given.
    std::uint64_t head(const std::string& url) const;

    // GET under the one request policy, whatever compression libcurl can undo accepted. The body of a 2xx answer goes
    // to `onData` piece by piece as it arrives; returning false from it ends the transfer quietly. Other answers throw
    // with their status line, and their bodies are not passed on.
    void get(const std::string& url, const std::function<bool(std::string_view)>& onData) const;

    // The program is quitting: every request under way or started later fails at once (within a
    // second), whatever the network does. There is no way back.
    static void abandonAll();

private:
    NetTimeouts timeouts_;
    std::string caFile_;
};

}  // namespace nuv
