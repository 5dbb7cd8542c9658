// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/HttpClient.h"

#include "core/Error.h"
#include "platform/Curl.h"
#include "platform/LibraryInit.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace nuv {

namespace {

struct Response {
    CURL* easy = nullptr;
    std::string statusLine;  // of the last answer, redirects aside
    const std::function<bool(std::string_view)>* onData = nullptr;
    bool stoppedByReceiver = false;
};

size_t receiveHeader(char* data, size_t size, size_t count, void* user)
{
    curl::keepStatusLine(std::string_view(data, size * count), static_cast<Response*>(user)->statusLine);
    return size * count;
}

size_t passBodyOn(char* data, size_t size, size_t count, void* user)
{
    auto& response = *static_cast<Response*>(user);
    const long status = curl::statusCode(response.easy);
    // An error page is not the document; stop reading it, the status line says enough.
    if (status < 200 || status > 299 || !response.onData)
        return 0;
    if (!(*response.onData)(std::string_view(data, size * count))) {
        response.stoppedByReceiver = true;
        return 0;
    }
    return size * count;
}

// Set once the program is quitting: every request under way or to come ends at its next check.
std::atomic<bool> requestsAbandoned = false;

int endIfAbandoned(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return requestsAbandoned ? 1 : 0;
}

curl::Easy NewRequest(const std::string& url, const NetTimeouts& timeouts, const std::string& caFile,
                      Response& response, char* errorBuffer)
{
    initLibraries();
    curl::Easy easy = curl::newEasy();
    if (!easy)
        throw Error("The network library could not be started.");
    CURL* c = easy.get();
    response.easy = c;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connect.count()));
    // A name lookup that never answers must not hold the request past its connect limit: the
    // resolver's thread is left to end by itself rather than waited for.
    curl_easy_setopt(c, CURLOPT_QUICK_EXIT, 1L);
    // Too slow for the stall time, silence included, counts as a dead connection: a server that
    // drips a few bytes a second would otherwise hold the request for as long as it likes.
    const long stallSeconds = std::max<long>(1, static_cast<long>((timeouts.stall.count() + 999) / 1000));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, std::max<long>(1, timeouts.minimumRate));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, stallSeconds);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    if (!caFile.empty())
        curl_easy_setopt(c, CURLOPT_CAINFO, caFile.c_str());
    // libcurl asks this at least once a second, also while a name is being looked up.
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &endIfAbandoned);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &receiveHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &response);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &passBodyOn);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &response);
    return easy;
}

// Runs the request; throws with the status line of a non-2xx answer or the transport's reason.
void perform(const Response& response, const char* errorBuffer)
{
    const CURLcode code = curl_easy_perform(response.easy);
    // A loop, or a redirect to another scheme, ends on a redirect that is no final answer; what
    // went wrong is libcurl's reason, not that status line.
    if (code == CURLE_TOO_MANY_REDIRECTS || code == CURLE_UNSUPPORTED_PROTOCOL)
        throw Error(errorBuffer[0] ? errorBuffer : curl_easy_strerror(code));
    const long status = curl::statusCode(response.easy);
    if (status != 0 && (status < 200 || status > 299))
        throw Error(response.statusLine.empty() ? "HTTP status " + std::to_string(status) : response.statusLine);
    if (code != CURLE_OK && !response.stoppedByReceiver)
        throw Error(errorBuffer[0] ? errorBuffer : curl_easy_strerror(code));
}

}  // namespace

void HttpClient::abandonAll()
{
    requestsAbandoned = true;
}

HttpClient::HttpClient(NetTimeouts timeouts, std::string caFile) : timeouts_(timeouts), caFile_(std::move(caFile)) {}

void HttpClient::head(const std::string& url) const
{
    Response response;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    const curl::Easy easy = NewRequest(url, timeouts_, caFile_, response, errorBuffer);
    CURL* c = easy.get();
    const curl::List headers = curl::newList({"Accept: text/html, */*"});
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    // A probe is a few hundred bytes: however the server paces them, it has this long in all.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeouts_.probeTotal.count()));
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Mozilla/3.0 (compatible; Indy Library)");
    curl_easy_setopt(c, CURLOPT_COOKIEFILE, "");  // cookies accepted, kept for this request only
    curl_easy_setopt(c, CURLOPT_PROXY, "");       // never a proxy, whatever the environment says
    perform(response, errorBuffer);
}

void HttpClient::get(const std::string& url, const std::function<bool(std::string_view)>& onData) const
{
    Response response;
    response.onData = &onData;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    const curl::Easy easy = NewRequest(url, timeouts_, caFile_, response, errorBuffer);
    CURL* c = easy.get();
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");  // whatever compression libcurl can undo
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 256L * 1024);
    perform(response, errorBuffer);
}

}  // namespace nuv
