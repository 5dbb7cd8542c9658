// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/LibraryInit.h"

#include "core/Error.h"
#include "platform/detail/Curl.h"

#include <libxml/parser.h>

#include <clocale>
#include <mutex>

namespace nuv {

void initLibraries()
{
    static std::once_flag once;
    static bool networkReady = false;
    std::call_once(once, [] {
        networkReady = curl::initialise();
        xmlInitParser();
    });
    if (!networkReady)
        throw Error("The network library could not be started.");
}

void setNumericLocale()
{
    std::setlocale(LC_NUMERIC, "C");
}

}  // namespace nuv
