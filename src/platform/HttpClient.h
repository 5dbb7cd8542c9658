#pragma once

#include "platform/NetTimeouts.h"

#include <string>

namespace nuv {

// Plain HTTP requests. Every failure throws nuv::Error with a message fit for the user.
class HttpClient {
public:
    explicit HttpClient(NetTimeouts timeouts = {});

    // HEAD request over HTTP/1.1 with the fixed request headers, following no redirect, using no
    // proxy. Succeeds on a 2xx answer only; otherwise throws with the status line
    // ("HTTP/1.1 404 Not Found") or the transport's reason. An https URL throws at once.
    void Head(const std::string& url) const;

    // GET following redirects; the body of a 2xx answer.
    std::string Get(const std::string& url) const;

private:
    NetTimeouts timeouts_;
};

}  // namespace nuv
