// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/ForwardProxy.h"

#include "support/LoopbackListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace {

// Longest single wait for a socket in the loops below, which then look at stopping_ again. With an
// endless wait, an idle peer would keep the destructor's joins from returning.
constexpr int kPollMs = 50;

// A closed or broken connection also counts as readable, and the recv() that follows then returns
// 0 or less and ends the loop. A timeout gives false, so callers simply go round again.
bool readable(int socket, int timeoutMs)
{
    pollfd entry{socket, POLLIN, 0};
    return poll(&entry, 1, timeoutMs) > 0;
}

bool sendAll(int socket, const char* data, std::size_t length)
{
    while (length > 0) {
        // send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a peer that
        // has gone into an error return, where SIGPIPE would end the whole test process.
        const ssize_t sent = send(socket, data, length, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        length -= static_cast<std::size_t>(sent);
    }
    return true;
}

int connectTo(int port)
{
    const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (server >= 0 && connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return server;
    if (server >= 0)
        close(server);
    return -1;
}

}  // namespace

ForwardProxy::ForwardProxy(std::map<std::string, int> hosts) : hosts_(std::move(hosts))
{
    listener_ = nuv::listenOnLoopback(16, port_, "the proxy");
    // Started last, because serve() uses listener_ at once.
    thread_ = std::thread([this] { serve(); });
}

ForwardProxy::~ForwardProxy()
{
    // The order matters: serve() is the only place that adds to connections_, so its thread must
    // end before the list is walked. The listener is closed once no thread can still be polling
    // it.
    stopping_ = true;
    thread_.join();
    for (std::thread& connection : connections_)
        connection.join();
    close(listener_);
}

std::string ForwardProxy::url() const
{
    return "http://127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> ForwardProxy::requestLines() const
{
    std::lock_guard lock(mutex_);
    return requestLines_;
}

void ForwardProxy::serve()
{
    while (!stopping_) {
        if (!readable(listener_, kPollMs))
            continue;
        const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0)
            connections_.emplace_back([this, client] {
                relay(client);
                close(client);
            });
    }
}

void ForwardProxy::relay(int client)
{
    // The request's head: "METHOD http://host[:port]/path HTTP/1.1", then headers up to a blank line.
    std::string head;
    char buffer[64 * 1024];
    while (head.find("\r\n\r\n") == std::string::npos) {
        if (stopping_)
            return;
        if (!readable(client, kPollMs))
            continue;
        const ssize_t got = recv(client, buffer, sizeof buffer, 0);
        if (got <= 0)
            return;
        head.append(buffer, static_cast<std::size_t>(got));
    }
    const std::string requestLine = head.substr(0, head.find("\r\n"));
    {
        std::lock_guard lock(mutex_);
        // Recorded before the request is judged, so refused CONNECTs and unknown hosts are listed
        // too.
        requestLines_.push_back(requestLine);
    }
    if (requestLine.rfind("CONNECT ", 0) == 0) {
        // As a proxy that allows no tunnels answers.
        const std::string answer = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        sendAll(client, answer.data(), answer.size());
        return;
    }
    const auto space = requestLine.find(' ');
    const auto scheme = requestLine.find("http://", space);
    if (space == std::string::npos || scheme != space + 1)
        return;
    const auto hostStart = scheme + 7;
    const auto pathStart = requestLine.find('/', hostStart);
    const auto versionStart = requestLine.rfind(' ');
    std::string host = requestLine.substr(hostStart, pathStart - hostStart);
    host = host.substr(0, host.find(':'));
    const auto target = hosts_.find(host);
    // An address without a path makes the search for '/' stop inside "HTTP/1.1", which lies after
    // the last space; the final condition catches that.
    if (target == hosts_.end() || pathStart == std::string::npos || versionStart <= pathStart) {
        const std::string answer = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        sendAll(client, answer.data(), answer.size());
        return;
    }
    // To the server in origin form, one request per connection.
    std::string forwarded = requestLine.substr(0, space + 1) + requestLine.substr(pathStart, versionStart - pathStart) +
                            requestLine.substr(versionStart) + "\r\nConnection: close";
    std::size_t line = head.find("\r\n") + 2;
    while (line < head.size()) {
        const auto end = head.find("\r\n", line);
        const std::string header = head.substr(line, end - line);
        line = end + 2;
        if (header.empty())
            break;
        const std::string name = header.substr(0, header.find(':'));
        // Connection: close was already added above, so the client's own wishes about the
        // connection are left out.
        if (strncasecmp(name.c_str(), "proxy-connection", 16) == 0 || strncasecmp(name.c_str(), "connection", 10) == 0)
            continue;
        forwarded += "\r\n" + header;
    }
    forwarded += "\r\n\r\n";
    const int server = connectTo(target->second);
    if (server < 0)
        return;
    if (sendAll(server, forwarded.data(), forwarded.size())) {
        // The answer, until the server closes: it was told to, after this one request.
        while (!stopping_) {
            // Ends when the server closes; the caller then closes the client's socket, which marks
            // the end of the answer for a client that was given no length.
            if (!readable(server, kPollMs))
                continue;
            const ssize_t got = recv(server, buffer, sizeof buffer, 0);
            if (got <= 0 || !sendAll(client, buffer, static_cast<std::size_t>(got)))
                break;
        }
    }
    close(server);
}
