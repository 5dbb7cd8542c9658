// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/net/LibraryInit.h"

#include "core/Error.h"
#include "platform/net/detail/Curl.h"
#include "platform/xml/XmlDocument.h"

namespace nuv {

namespace {

// A function-local static: the first caller sets both up, any other waits for it.
bool networkReady()
{
    static const bool ready = [] {
        const bool curlReady = curl::initialise();
        setUpXmlParser();
        return curlReady;
    }();
    return ready;
}

}  // namespace

void setUpLibraries()
{
    networkReady();
}

void initLibraries()
{
    if (!networkReady())
        throw Error("The network library could not be started.");
}

}  // namespace nuv
