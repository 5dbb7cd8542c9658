// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A plain HTTP forward proxy on loopback, as offices and schools put between their users and the
// web: the client sends it "GET http://host:port/path", and it fetches that from the host. It
// knows host names that nothing else resolves (`hosts` maps each to a loopback port), so a request
// that reaches the server proves it went through the proxy. No CONNECT (https), no keep-alive: one
// request per connection, each on a thread of its own. A CONNECT is refused (403), as by a proxy
// that allows no tunnels. Stops in its destructor.
class ForwardProxy {
public:
    explicit ForwardProxy(std::map<std::string, int> hosts);
    ~ForwardProxy();
    ForwardProxy(const ForwardProxy&) = delete;
    ForwardProxy& operator=(const ForwardProxy&) = delete;

    std::string url() const;  // "http://127.0.0.1:<port>", for http_proxy
    // The request lines it forwarded ("GET http://host:port/path HTTP/1.1"), oldest first.
    std::vector<std::string> requestLines() const;

private:
    void serve();
    void relay(int client);

    const std::map<std::string, int> hosts_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_ = false;
    mutable std::mutex mutex_;
    std::vector<std::string> requestLines_;
    std::vector<std::thread> connections_;
    std::thread thread_;
};
