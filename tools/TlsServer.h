// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "FeedServer.h"

#include <memory>
#include <optional>

namespace httplib {
class Server;
}  // namespace httplib

namespace nuv::tools::detail {

// httplib's https server with the certificate and key in `tls`, or its plain one without.
// Throws std::runtime_error when the certificate or the key cannot be used.
std::unique_ptr<httplib::Server> NewServer(const std::optional<TlsFiles>& tls);

}  // namespace nuv::tools::detail
