// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/DrippingServer.h"

#include "support/LoopbackListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace {

// However long a test forgets it, a connection is dropped after this.
constexpr auto kLongestDrip = std::chrono::minutes(5);

bool readable(int socket, int timeoutMs)
{
    pollfd entry{socket, POLLIN, 0};
    return poll(&entry, 1, timeoutMs) > 0;
}

}  // namespace

DrippingServer::DrippingServer(int bytesPerSecond) : bytesPerSecond_(bytesPerSecond)
{
    listener_ = nuv::listenOnLoopback(8, port_, "the dripping server");
    thread_ = std::thread([this] { serve(); });
}

DrippingServer::~DrippingServer()
{
    stopping_ = true;
    thread_.join();
    close(listener_);
}

std::string DrippingServer::baseUrl() const
{
    return "http://127.0.0.1:" + std::to_string(port_);
}

void DrippingServer::serve()
{
    while (!stopping_) {
        if (!readable(listener_, 50))
            continue;
        const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        ++connections_;
        drip(client);
        close(client);
    }
}

void DrippingServer::drip(int client)
{
    char request[4096];
    if (readable(client, 1000))
        (void)recv(client, request, sizeof request, 0);
    const std::string start = "HTTP/1.1 200 OK\r\nX-Padding: ";
    if (send(client, start.data(), start.size(), MSG_NOSIGNAL) < 0)
        return;
    // Ten pieces a second, or one byte at a time when the rate is lower than that.
    const int pieces = std::min(10, std::max(1, bytesPerSecond_));
    const std::string piece(static_cast<std::size_t>(std::max(1, bytesPerSecond_ / pieces)), 'a');
    const auto interval = std::chrono::milliseconds(1000 / pieces);
    const auto end = std::chrono::steady_clock::now() + kLongestDrip;
    while (!stopping_ && std::chrono::steady_clock::now() < end) {
        if (send(client, piece.data(), piece.size(), MSG_NOSIGNAL) < 0)
            return;
        // A client that gave up closes its end; that shows as readable.
        if (readable(client, static_cast<int>(interval.count()))) {
            if (recv(client, request, sizeof request, MSG_DONTWAIT) <= 0)
                return;
        }
    }
}
