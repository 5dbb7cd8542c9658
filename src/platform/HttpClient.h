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
    explicit HttpClient(NetTimeouts timeouts = {});

    // HEAD request over HTTP/1.1 with the fixed request headers, following no redirect, using no
    // proxy. Succeeds on a 2xx answer only; otherwise throws with the status line
    // ("HTTP/1.1 404 Not Found") or the transport's reason. An https URL throws at once.
    void head(const std::string& url) const;

    // GET following redirects. The body of a 2xx answer goes to `onData` piece by piece as it
    // arrives; returning false from it ends the transfer quietly. Other answers throw with
    // their status line, and their bodies are not passed on.
    void get(const std::string& url, const std::function<bool(std::string_view)>& onData) const;

private:
    NetTimeouts timeouts_;
};

}  // namespace nuv
