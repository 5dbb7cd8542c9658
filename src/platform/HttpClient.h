// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/NetTimeouts.h"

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

    // HEAD request over HTTP/1.1 with the fixed request headers, using no proxy, over http or https
    // (certificate and host name verified), following up to 10 redirects to http or https and
    // sending the same headers at each. Succeeds when the final answer is 2xx; otherwise throws
    // with its status line ("HTTP/1.1 404 Not Found") or the transport's reason.
    void head(const std::string& url) const;

    // GET following up to 10 redirects, to http or https. The body of a 2xx answer goes to `onData` piece by piece as
    // it arrives; returning false from it ends the transfer quietly. Other answers throw with their status line, and
    // their bodies are not passed on.
    void get(const std::string& url, const std::function<bool(std::string_view)>& onData) const;

    // The program is quitting: every request under way or started later fails at once (within a
    // second), whatever the network does. There is no way back.
    static void abandonAll();

private:
    NetTimeouts timeouts_;
    std::string caFile_;
};

}  // namespace nuv
