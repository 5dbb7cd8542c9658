// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <functional>
#include <string>

namespace nuv {

// Which proxy a request for an address goes through, decided once for every request NUV makes
// (the feed, the check, the download and the player) by libcurl's rules for the environment:
// `no_proxy` (or `NO_PROXY`) names the hosts reached directly, by name and its subdomains, by
// address, or by a CIDR block, and `*` for all; otherwise `<scheme>_proxy` (for https also
// `HTTPS_PROXY`; for http only the lower-case name, as a web server's CGI sets `HTTP_PROXY` from a
// request header), else `all_proxy` or `ALL_PROXY`. A proxy without a scheme is an HTTP proxy.
struct ProxyChoice {
    enum class Kind {
        Direct,
        Http,   // a plain HTTP proxy, which the player can use too
        Other,  // https or SOCKS: libcurl speaks it, the player cannot
    };
    Kind kind = Kind::Direct;
    std::string proxy;  // with its scheme; empty when direct

    friend bool operator==(const ProxyChoice&, const ProxyChoice&) = default;
};

// The value of an environment variable, empty when it is not set.
using Environment = std::function<std::string(const char* name)>;
Environment processEnvironment();

ProxyChoice proxyFor(const std::string& url, const Environment& environment = processEnvironment());

}  // namespace nuv
