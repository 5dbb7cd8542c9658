// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/net/HttpClient.h"

#include "core/Error.h"
#include "core/ResponseHeaders.h"
#include "platform/net/LibraryInit.h"
#include "platform/net/detail/Curl.h"

#include <algorithm>
#include <utility>

namespace nuv {

namespace {

struct Response {
    CURL* easy = nullptr;
    ResponseHeaders headers;  // of the last answer, redirects aside
    const std::function<bool(std::string_view)>* onData = nullptr;
    bool stoppedByReceiver = false;
};

size_t receiveHeader(char* data, size_t size, size_t count, void* user)
{
    static_cast<Response*>(user)->headers.read(std::string_view(data, size * count));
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

curl::Easy NewRequest(const std::string& url, const NetTimeouts& timeouts, const std::string& caFile,
                      Response& response, char* errorBuffer)
{
    initLibraries();
    curl::Easy easy = curl::newEasy();
    if (!easy)
        throw Error("The network library could not be started.");
    CURL* c = easy.get();
    response.easy = c;
    CURLcode code = curl::applyPolicy(c, url.c_str(), timeouts, caFile, errorBuffer);
    if (code == CURLE_OK)
        code = curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &receiveHeader);
    if (code == CURLE_OK)
        code = curl_easy_setopt(c, CURLOPT_HEADERDATA, &response);
    if (code == CURLE_OK)
        code = curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &passBodyOn);
    if (code == CURLE_OK)
        code = curl_easy_setopt(c, CURLOPT_WRITEDATA, &response);
    if (code != CURLE_OK)
        throw Error(curl::refusedOption(code));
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
    const std::string& statusLine = response.headers.statusLine;
    if (status != 0 && (status < 200 || status > 299))
        throw Error(statusLine.empty() ? "HTTP status " + std::to_string(status) : statusLine);
    if (code != CURLE_OK && !response.stoppedByReceiver)
        throw Error(errorBuffer[0] ? errorBuffer : curl_easy_strerror(code));
}

// The episode check: a HEAD, or a GET of the first byte only. Returns the file's announced length;
// a failing answer's status goes to `status` before the throw.
std::uint64_t probe(const std::string& url, const NetTimeouts& timeouts, const std::string& caFile, bool firstByteOnly,
                    long& status)
{
    Response response;
    const std::function<bool(std::string_view)> enough = [](std::string_view) { return false; };
    response.onData = &enough;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    const curl::Easy easy = NewRequest(url, timeouts, caFile, response, errorBuffer);
    CURL* c = easy.get();
    const curl::List headers = curl::newList({"Accept: text/html, */*"});
    if (!headers)
        throw Error("The network library could not be started.");
    if (firstByteOnly)
        curl_easy_setopt(c, CURLOPT_RANGE, "0-0");
    else
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    // A probe is a few hundred bytes: however the server paces them, it has this long in all.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeouts.probeTotal.count()));
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    try {
        perform(response, errorBuffer);
    } catch (const Error&) {
        status = curl::statusCode(c);
        throw;
    }
    return response.headers.fileLength();
}

}  // namespace

void HttpClient::abandonAll()
{
    curl::abandonAll();
}

HttpClient::HttpClient(NetTimeouts timeouts, std::string caFile) : timeouts_(timeouts), caFile_(std::move(caFile)) {}

std::uint64_t HttpClient::head(const std::string& url) const
{
    long refusal = 0;
    try {
        return probe(url, timeouts_, caFile_, false, refusal);
    } catch (const Error&) {
        if (refusal != 400 && refusal != 403 && refusal != 405 && refusal != 501)
            throw;
    }
    // Some hosts refuse HEAD but serve the file: its first byte answers the same question. A 403
    // may be no refusal of the file at all: a presigned address is signed for GET alone.
    return probe(url, timeouts_, caFile_, true, refusal);
}

void HttpClient::get(const std::string& url, const std::function<bool(std::string_view)>& onData) const
{
    Response response;
    response.onData = &onData;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    const curl::Easy easy = NewRequest(url, timeouts_, caFile_, response, errorBuffer);
    CURL* c = easy.get();
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 256L * 1024);
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");  // whatever compression libcurl can undo
    perform(response, errorBuffer);
}

}  // namespace nuv
