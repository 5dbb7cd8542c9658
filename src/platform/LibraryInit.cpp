#include "platform/LibraryInit.h"

#include "core/Error.h"

#include <curl/curl.h>
#include <libxml/parser.h>

#include <mutex>

namespace nuv {

void initLibraries()
{
    static std::once_flag once;
    static bool networkReady = false;
    std::call_once(once, [] {
        networkReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
        xmlInitParser();
    });
    if (!networkReady)
        throw Error("The network library could not be started.");
}

}  // namespace nuv
