// SPDX-License-Identifier: GPL-3.0-or-later

#include "TlsServer.h"

#include <httplib.h>

#include <stdexcept>

namespace nuv::tools::detail {

// Returned as the base class, so the caller drives both kinds alike.
std::unique_ptr<httplib::Server> NewServer(const std::optional<TlsFiles>& tls)
{
    if (!tls) {
        return std::make_unique<httplib::Server>();
    }
    auto server = std::make_unique<httplib::SSLServer>(tls->certificate.c_str(), tls->privateKey.c_str());
    // httplib's constructor does not throw for unusable files, so asking here makes the failure
    // show before any port is bound.
    if (!server->is_valid()) {
        throw std::runtime_error("cannot use the certificate " + tls->certificate + " with the key " + tls->privateKey);
    }
    return server;
}

}  // namespace nuv::tools::detail
