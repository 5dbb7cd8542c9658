// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/LibraryInit.h"

#include "core/Error.h"
#include "platform/CurlLibrary.h"
#include "platform/detail/Curl.h"

#include <libxml/parser.h>

#include <clocale>
#include <mutex>

namespace nuv {

void initLibraries()
{
    static std::once_flag once;
    // Kept beside the flag because call_once runs the lambda once even when initialise() returns
    // false: a later call does not try again, but reads the stored result and throws the same kind
    // of Error.
    static bool networkReady = false;
    std::call_once(once, [] {
        networkReady = curl::initialise();
        xmlInitParser();
    });
    if (!networkReady) {
        const std::string reason = curl::loadFailure();
        throw Error(reason.empty() ? "The network library could not be started." : reason);
    }
}

void setNumericLocale()
{
    std::setlocale(LC_NUMERIC, "C");
}

}  // namespace nuv
