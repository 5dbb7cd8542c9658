// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/net/NetTimeouts.h"
#include "platform/xml/XmlDocument.h"

#include <string>

namespace nuv {

// Fetches the feed at `url` with HttpClient's GET (the one request policy, its stall rule and the
// quit flag) and hands it to the XML parser piece by piece as it arrives, so that a large feed is
// never held twice. Failures throw nuv::Error: the fetch's as "Cannot load the episode list from
// <url>\n<reason>", the parser's as XmlDocument::parse throws them.
XmlDocument fetchXmlDocument(const std::string& url, NetTimeouts timeouts = {});

}  // namespace nuv
