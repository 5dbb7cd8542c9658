// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/LibraryInit.h"

#include "core/Error.h"
#include "platform/detail/Curl.h"

#include <libxml/parser.h>

#include <clocale>

namespace nuv {

namespace {

// A function-local static: the first caller sets both up, any other waits for it.
bool networkReady()
{
    static const bool ready = [] {
        const bool curlReady = curl::initialise();
        xmlInitParser();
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

void setNumericLocale()
{
    std::setlocale(LC_NUMERIC, "C");
}

}  // namespace nuv
