#include "platform/HttpClient.h"

#include "core/Error.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace nuv {

namespace {

using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using Headers = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

struct Response {
    std::string statusLine;  // of the last answer, redirects aside
    std::string body;
};

size_t KeepStatusLine(char* data, size_t size, size_t count, void* user)
{
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        auto& status = static_cast<Response*>(user)->statusLine;
        status.assign(line);
        while (!status.empty() && (status.back() == '\r' || status.back() == '\n'))
            status.pop_back();
    }
    return size * count;
}

size_t KeepBody(char* data, size_t size, size_t count, void* user)
{
    static_cast<Response*>(user)->body.append(data, size * count);
    return size * count;
}

Easy NewRequest(const std::string& url, const NetTimeouts& timeouts, Response& response, char* errorBuffer)
{
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    Easy easy(initialised ? curl_easy_init() : nullptr, &curl_easy_cleanup);
    if (!easy)
        throw Error("The network library could not be started.");
    CURL* c = easy.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connect.count()));
    // Less than one byte a second for the stall time counts as a dead connection.
    const long stallSeconds = std::max<long>(1, static_cast<long>((timeouts.stall.count() + 999) / 1000));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, stallSeconds);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &KeepStatusLine);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &response);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &KeepBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &response);
    return easy;
}

void Perform(CURL* c, const char* errorBuffer)
{
    const CURLcode code = curl_easy_perform(c);
    if (code != CURLE_OK)
        throw Error(errorBuffer[0] ? errorBuffer : curl_easy_strerror(code));
}

long StatusCode(CURL* c)
{
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

bool IsHttps(const std::string& url)
{
    constexpr std::string_view scheme = "https:";
    if (url.size() < scheme.size())
        return false;
    for (size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i])
            return false;
    return true;
}

}  // namespace

HttpClient::HttpClient(NetTimeouts timeouts) : timeouts_(timeouts) {}

void HttpClient::Head(const std::string& url) const
{
    // The probe speaks plain HTTP only, and says so as soon as it sees a secure address.
    if (IsHttps(url))
        throw Error("IOHandler value is not valid");

    Response response;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    Easy easy = NewRequest(url, timeouts_, response, errorBuffer);
    CURL* c = easy.get();
    Headers headers(curl_slist_append(nullptr, "Accept: text/html, */*"), &curl_slist_free_all);
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Mozilla/3.0 (compatible; Indy Library)");
    curl_easy_setopt(c, CURLOPT_COOKIEFILE, "");  // cookies accepted, kept for this request only
    curl_easy_setopt(c, CURLOPT_PROXY, "");       // never a proxy, whatever the environment says
    Perform(c, errorBuffer);

    const long status = StatusCode(c);
    if (status < 200 || status > 299)
        throw Error(response.statusLine.empty() ? "HTTP status " + std::to_string(status) : response.statusLine);
}

std::string HttpClient::Get(const std::string& url) const
{
    Response response;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    Easy easy = NewRequest(url, timeouts_, response, errorBuffer);
    CURL* c = easy.get();
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");  // whatever compression libcurl can undo
    Perform(c, errorBuffer);

    const long status = StatusCode(c);
    if (status < 200 || status > 299)
        throw Error(response.statusLine.empty() ? "HTTP status " + std::to_string(status) : response.statusLine);
    return std::move(response.body);
}

}  // namespace nuv
