// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace nuv {

// Turns a host name holding other than ASCII into its ASCII (IDNA) form; empty when it cannot be
// one. The mapping needs Unicode's tables, which the layers above have.
using HostToAscii = std::function<std::string(std::string_view host)>;

// The address to request for `text`, an address as a feed writes it, read the way browsers read
// one:
// - spaces around it dropped, and tabs and line breaks within it;
// - the scheme and the host in lower case, a host beyond ASCII (percent-encoded or not) in its
//   ASCII form by `toAscii`, and backslashes read as slashes in an http or https address;
// - spaces and the other characters an address cannot hold percent-encoded, as UTF-8 bytes; what is
//   already percent-encoded, and a lone "%", stay as written;
// - an address without a scheme ("//host/a.mp3", "/a.mp3", "a.mp3", "?id=7") resolved against
//   `base`, the feed's own address, dot segments removed;
// - the fragment left out, since no request sends it.
// An address that cannot be read as one comes back trimmed and encoded, for the request to fail
// with its own reason.
std::string requestAddress(std::string_view text, std::string_view base, const HostToAscii& toAscii);

}  // namespace nuv
