// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <atomic>
#include <string>
#include <thread>

// A loopback server that answers every request with a status line and then a header that never
// ends, sent at `bytesPerSecond`: the server that keeps a client busy for as long as it likes,
// fast enough to pass any stall rule if the rate is high, slow as a drip if it is low.
// It serves one connection at a time and stops in its destructor.
class DrippingServer {
public:
    explicit DrippingServer(int bytesPerSecond);
    ~DrippingServer();
    DrippingServer(const DrippingServer&) = delete;
    DrippingServer& operator=(const DrippingServer&) = delete;

    std::string baseUrl() const;  // "http://127.0.0.1:<port>"
    int connections() const { return connections_; }

private:
    void serve();
    void drip(int client);

    const int bytesPerSecond_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_ = false;
    std::atomic<int> connections_ = 0;
    std::thread thread_;
};
