// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// libcurl for the platform layer's own use. Nothing outside src/platform/net includes this header, so
// that no curl type reaches the windows.

#include "platform/net/NetTimeouts.h"
#include "platform/net/TrustStore.h"

#include <curl/curl.h>

#include <initializer_list>
#include <memory>
#include <string>

namespace nuv::curl {

struct EasyCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct MultiCleanup {
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct ListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

using Easy = std::unique_ptr<CURL, EasyCleanup>;
using Multi = std::unique_ptr<CURLM, MultiCleanup>;
using List = std::unique_ptr<curl_slist, ListFree>;

// Sets up libcurl's global state once for the whole process (the only place that does); false when
// that failed. Programs call it through setUpLibraries in main, before any thread; the handles below
// and every starter of a curl thread go through it too, so that nothing uses libcurl unset.
bool initialise();

// A new easy handle, or null when libcurl could not be set up.
Easy newEasy();
// A new multi handle, or null when libcurl could not be set up.
Multi newMulti();
// A header list holding `lines` in order, or null when one could not be added.
List newList(std::initializer_list<const char*> lines);

// Sets what every request NUV makes shares, so that the feed, the episode check and the download
// cannot come to differ: http and https only, certificates and host names verified (against
// `caFile` in place of the system's store when given), up to 10 redirects, cookies kept along a
// redirect chain and forgotten with the handle, the environment's proxy (proxyFor), the program's
// own User-Agent, the connect and stall limits of `timeouts`, and the end of every request once
// the program quits (abandonAll). `errorBuffer` (CURL_ERROR_SIZE bytes) receives libcurl's reason.
// Callers then set only what is theirs: the method, extra headers, the body's receiver, and, for
// the download, its own stall rule and the range it resumes from. Returns the first option libcurl
// refused, CURLE_OK when it took them all; a handle with one refused must not be used.
CURLcode applyPolicy(CURL* handle, const char* url, const NetTimeouts& timeouts, const std::string& caFile,
                     char* errorBuffer);
// Whether a failed request may succeed if made again: not when the address, its scheme, a redirect
// loop, the server's certificate or a proxy's refusal of the tunnel was why.
bool worthAnotherTry(CURLcode code, CURL* handle);
// What to say when libcurl refused one of a request's options.
std::string refusedOption(CURLcode code);

// The program is quitting: every request under way or started later ends at its next progress call
// (at least once a second), whatever the network does. There is no way back.
void abandonAll();
bool abandoned();

// The HTTP status of the last answer received, 0 before any.
long statusCode(CURL* handle);

}  // namespace nuv::curl
