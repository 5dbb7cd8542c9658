// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/CurlLibrary.h"

// The checking macros would stand in for the variadic functions defined below.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <mutex>

namespace nuv::curl {

namespace {

// The name Debian's libcurl4 package installs (the OpenSSL build the headers come with).
constexpr const char* kSoname = "libcurl.so.4";
constexpr const char* kNotLoaded = "The network library (libcurl) could not be loaded.";

struct Library {
    void* handle = nullptr;
    std::string failure;
};

const Library& library()
{
    static std::once_flag once;
    static Library loaded;
    std::call_once(once, [] {
        // Never closed: its TLS libraries keep exit handlers.
        loaded.handle = dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
        if (!loaded.handle) {
            const char* reason = dlerror();
            loaded.failure = std::string(kNotLoaded) + " " + (reason ? reason : kSoname);
            return;
        }
        // The TLS library's set-up happens here too, off the window's path. Every curl call waits
        // for this, so nothing else uses libcurl meanwhile; the program's own curl_global_init
        // then only counts (or, after a failure here, tries again and reports it).
        using GlobalInit = CURLcode (*)(long);
        if (auto init = reinterpret_cast<GlobalInit>(dlsym(loaded.handle, "curl_global_init")))
            init(CURL_GLOBAL_DEFAULT);
    });
    return loaded;
}

// libcurl's own function of that name, or null when it cannot be had.
template <class Function>
Function resolved(const char* name)
{
    const Library& loaded = library();
    return loaded.handle ? reinterpret_cast<Function>(dlsym(loaded.handle, name)) : nullptr;
}

// The one argument after an option, read as the type its number range gives (CURLOPTTYPE_*).
template <class Function, class Handle, class Option>
auto forwardOption(Function real, Handle* handle, Option option, va_list args)
{
    if (option < CURLOPTTYPE_OBJECTPOINT)
        return real(handle, option, va_arg(args, long));
    if (option < CURLOPTTYPE_FUNCTIONPOINT)
        return real(handle, option, va_arg(args, void*));
    if (option < CURLOPTTYPE_OFF_T)
        return real(handle, option, va_arg(args, void (*)()));
    if (option < CURLOPTTYPE_BLOB)
        return real(handle, option, va_arg(args, curl_off_t));
    return real(handle, option, va_arg(args, curl_blob*));
}

}  // namespace

EarlyLoad::EarlyLoad() : thread_([] { library(); }) {}

EarlyLoad::~EarlyLoad()
{
    thread_.join();
}

std::string loadFailure()
{
    return library().failure;
}

}  // namespace nuv::curl

using nuv::curl::resolved;

// The functions the program calls, and only those: one it starts to call without a definition here
// fails to link, as the program does not link libcurl itself.

// The real function, looked up once.
#define NUV_REAL(name) static const auto real = resolved<decltype(&name)>(#name)

CURLcode curl_global_init(long flags)
{
    NUV_REAL(curl_global_init);
    return real ? real(flags) : CURLE_FAILED_INIT;
}

curl_slist* curl_slist_append(curl_slist* list, const char* text)
{
    NUV_REAL(curl_slist_append);
    return real ? real(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list)
{
    NUV_REAL(curl_slist_free_all);
    if (real)
        real(list);
}

CURL* curl_easy_init()
{
    NUV_REAL(curl_easy_init);
    return real ? real() : nullptr;
}

void curl_easy_cleanup(CURL* handle)
{
    NUV_REAL(curl_easy_cleanup);
    if (real)
        real(handle);
}

CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...)
{
    NUV_REAL(curl_easy_setopt);
    if (!real)
        return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, option);
    const CURLcode result = nuv::curl::forwardOption(real, handle, option, args);
    va_end(args);
    return result;
}

// Every piece of information is given back through a pointer.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...)
{
    NUV_REAL(curl_easy_getinfo);
    if (!real)
        return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, info);
    void* target = va_arg(args, void*);
    va_end(args);
    return real(handle, info, target);
}

CURLcode curl_easy_perform(CURL* handle)
{
    NUV_REAL(curl_easy_perform);
    return real ? real(handle) : CURLE_FAILED_INIT;
}

const char* curl_easy_strerror(CURLcode code)
{
    NUV_REAL(curl_easy_strerror);
    return real ? real(code) : nuv::curl::kNotLoaded;
}

CURLM* curl_multi_init()
{
    NUV_REAL(curl_multi_init);
    return real ? real() : nullptr;
}

CURLMcode curl_multi_cleanup(CURLM* multi)
{
    NUV_REAL(curl_multi_cleanup);
    return real ? real(multi) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* handle)
{
    NUV_REAL(curl_multi_add_handle);
    return real ? real(multi, handle) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* handle)
{
    NUV_REAL(curl_multi_remove_handle);
    return real ? real(multi, handle) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_perform(CURLM* multi, int* running)
{
    NUV_REAL(curl_multi_perform);
    return real ? real(multi, running) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd* extra, unsigned count, int timeoutMs, int* ready)
{
    NUV_REAL(curl_multi_poll);
    return real ? real(multi, extra, count, timeoutMs, ready) : CURLM_BAD_HANDLE;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* left)
{
    NUV_REAL(curl_multi_info_read);
    return real ? real(multi, left) : nullptr;
}

curl_version_info_data* curl_version_info(CURLversion stamp)
{
    NUV_REAL(curl_version_info);
    return real ? real(stamp) : nullptr;
}
