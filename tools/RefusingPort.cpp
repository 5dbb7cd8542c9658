// SPDX-License-Identifier: GPL-3.0-or-later

#include "FeedServer.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace nuv::tools {

// Binds the port but does not listen on it, so the port stays taken while connections to it are
// refused. Port 0 lets the system choose.
RefusingPort::RefusingPort(int port) : socket_(::socket(AF_INET, SOCK_STREAM, 0))
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(std::uint16_t(port));
    socklen_t length = sizeof address;
    // getsockname writes the real port back into address, which is how the choice made for port 0
    // becomes known.
    if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // Saved first, because close may overwrite errno.
        const int error = errno;
        // The destructor does not run for a constructor that throws.
        close();
        throw std::runtime_error("cannot bind loopback port " + std::to_string(port) + ": " + std::strerror(error));
    }
    port_ = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort()
{
    close();
}

void RefusingPort::close()
{
    if (socket_ >= 0) {
        ::close(socket_);
        // Marks the socket as closed, so a later call, such as the destructor's, does not close a
        // descriptor number that has since been reused.
        socket_ = -1;
    }
}

int RefusingPort::port() const
{
    return port_;
}

std::string RefusingPort::baseUrl() const
{
    return "http://127.0.0.1:" + std::to_string(port_);
}

}  // namespace nuv::tools
