// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/Curl.h"

namespace nuv::curl {

// Hands out libcurl handles and lists in owning pointers and reads an answer's status; both handle
// makers run the one-time set-up first, and its failure is remembered, so they keep giving null.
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
        // A failed append returns null and leaves the old list allocated, so `list` must keep its
        // pointer for the free below.
        curl_slist* longer = curl_slist_append(list, line);
        if (!longer) {
            curl_slist_free_all(list);
            return nullptr;
        }
        list = longer;
    }
    return List(list);
}

long statusCode(CURL* handle)
{
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

void keepStatusLine(std::string_view headerLine, std::string& statusLine)
{
    if (!headerLine.starts_with("HTTP/"))
        return;
    // Takes off "\r\n" as well as a lone "\n".
    while (headerLine.ends_with('\r') || headerLine.ends_with('\n'))
        headerLine.remove_suffix(1);
    statusLine.assign(headerLine);
}

}  // namespace nuv::curl
