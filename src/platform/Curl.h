// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// libcurl for the platform layer's own use. Nothing outside src/platform includes this header, so
// that no curl type reaches the windows.

#include <curl/curl.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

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
// that failed. libcurl must not be set up while another thread uses it, so the program's start
// (initLibraries) and every starter of a curl thread call this first; the handles below go through
// it too.
bool initialise();

// A new easy handle, or null when libcurl could not be set up.
Easy newEasy();
// A new multi handle, or null when libcurl could not be set up.
Multi newMulti();
// A header list holding `lines` in order, or null when one could not be added.
List newList(std::initializer_list<const char*> lines);

// The HTTP status of the last answer received, 0 before any.
long statusCode(CURL* handle);

// Keeps a header line in `statusLine`, without its line end, when it is a status line; each answer
// of a redirect chain replaces the one before.
void keepStatusLine(std::string_view headerLine, std::string& statusLine);

}  // namespace nuv::curl
