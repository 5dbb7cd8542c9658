// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/net/FeedFetch.h"

#include "core/Error.h"
#include "core/UrlText.h"
#include "platform/net/HttpClient.h"

namespace nuv {

// Feeds the response body to an incremental parser while it downloads, and builds the document
// once the transfer has ended.
XmlDocument fetchXmlDocument(const std::string& url, NetTimeouts timeouts)
{
    XmlDocument::Parser parser;
    try {
        HttpClient(timeouts).get(url, [&](std::string_view piece) { return parser.append(piece); });
    } catch (const Error& e) {
        throw Error("Cannot load the episode list from " + withoutPassword(url) + "\n" + e.what());
    }
    // Outside the try, so that parser errors keep their own text. This is also reached when append
    // returned false, as get then ends without throwing.
    return parser.finish();
}

}  // namespace nuv
