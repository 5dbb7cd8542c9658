// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/net/detail/Curl.h"

#include "platform/net/ProxyChoice.h"
#include "platform/net/UserAgent.h"

#include <algorithm>
#include <atomic>

namespace nuv::curl {

bool initialise()
{
    // A function-local static: the first caller runs the set-up, every other thread waits for it.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return initialised;
}

Easy newEasy()
{
    return Easy(initialise() ? curl_easy_init() : nullptr);
}

Multi newMulti()
{
    return Multi(initialise() ? curl_multi_init() : nullptr);
}

List newList(std::initializer_list<const char*> lines)
{
    curl_slist* list = nullptr;
    for (const char* line : lines) {
        curl_slist* longer = curl_slist_append(list, line);
        if (!longer) {
            curl_slist_free_all(list);
            return nullptr;
        }
        list = longer;
    }
    return List(list);
}

namespace {

std::atomic<bool> requestsAbandoned = false;

int endIfAbandoned(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return requestsAbandoned ? 1 : 0;
}

}  // namespace

void abandonAll()
{
    requestsAbandoned = true;
}

bool abandoned()
{
    return requestsAbandoned;
}

CURLcode applyPolicy(CURL* c, const char* url, const NetTimeouts& timeouts, const std::string& caFile,
                     char* errorBuffer)
{
    static const std::string userAgent = programUserAgent();
    CURLcode first = CURLE_OK;
    // The first option libcurl refused, if any: a request without all of them is not made.
    const auto set = [&](CURLoption option, auto value) {
        if (first == CURLE_OK)
            first = curl_easy_setopt(c, option, value);
    };
    set(CURLOPT_URL, url);
    set(CURLOPT_ERRORBUFFER, errorBuffer);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, 10L);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.empty())
        set(CURLOPT_CAINFO, caFile.c_str());
    // A host whose first redirect sets a cookie may want it back at the next hop.
    set(CURLOPT_COOKIEFILE, "");
    // The environment's proxy, decided by the function the player asks too, so that a network
    // reachable only through a proxy works for every request alike. Empty is none.
    const ProxyChoice road = proxyFor(url);
    set(CURLOPT_PROXY, road.proxy.c_str());
    set(CURLOPT_USERAGENT, userAgent.c_str());
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connect.count()));
    // A name lookup that never answers must not hold the request past its connect limit, nor a
    // cancel: the resolver's thread is left to end by itself rather than waited for.
    set(CURLOPT_QUICK_EXIT, 1L);
    // Too slow for the stall time, silence included, counts as a dead connection: a server that
    // drips a few bytes a second would otherwise hold the request for as long as it likes.
    const long stallSeconds = std::max<long>(1, static_cast<long>((timeouts.stall.count() + 999) / 1000));
    set(CURLOPT_LOW_SPEED_LIMIT, std::max<long>(1, timeouts.minimumRate));
    set(CURLOPT_LOW_SPEED_TIME, stallSeconds);
    // libcurl asks this at least once a second, also while a name is being looked up.
    set(CURLOPT_XFERINFOFUNCTION, &endIfAbandoned);
    set(CURLOPT_NOPROGRESS, 0L);
    return first;
}

bool worthAnotherTry(CURLcode code, CURL* c)
{
    switch (code) {
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_TOO_MANY_REDIRECTS:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
            return false;
        default:
            break;
    }
    long connectCode = 0;
    return curl_easy_getinfo(c, CURLINFO_HTTP_CONNECTCODE, &connectCode) != CURLE_OK || connectCode < 300;
}

std::string refusedOption(CURLcode code)
{
    return std::string("The network library refused a setting of the request: ") + curl_easy_strerror(code);
}

std::string systemCaFile()
{
    const curl_version_info_data* info = initialise() ? curl_version_info(CURLVERSION_NOW) : nullptr;
    // The file is reported from libcurl 7.70 on.
    return info && info->age >= CURLVERSION_SEVENTH && info->cainfo ? std::string(info->cainfo) : std::string();
}

long statusCode(CURL* handle)
{
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

}  // namespace nuv::curl
