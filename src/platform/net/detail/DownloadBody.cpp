// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/net/detail/DownloadBody.h"

#include "platform/net/detail/Curl.h"

#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace nuv::download {

namespace {

// libcurl's 16 KiB default halves throughput on a fast link.
constexpr long kReceiveBuffer = 512 * 1024;

size_t receive(char* data, size_t size, size_t count, void* user)
{
    auto& body = *static_cast<Body*>(user);
    const size_t length = size * count;
    body.lastActivity = Clock::now();
    const long status = curl::statusCode(body.easy);
    if (status < 200 || status > 299) {
        body.refused = true;
        return 0;
    }
    if (!body.answerTaken && !body.takeAnswer(status))
        return 0;
    // A write cut short is tried again for the rest, so that a full disk fails with its reason.
    for (qint64 written = 0; written < static_cast<qint64>(length);) {
        const qint64 more = body.file.write(data + written, static_cast<qint64>(length) - written);
        if (more <= 0) {
            body.writeFailed = true;
            return 0;
        }
        written += more;
    }
    body.received += length;
    body.diskWrite.grown(body.received);
    if (body.diskWrite.error() != 0) {
        body.writeFailed = true;
        return 0;
    }
    return length;
}

size_t receiveHeader(char* data, size_t size, size_t count, void* user)
{
    auto& body = *static_cast<Body*>(user);
    body.lastActivity = Clock::now();
    body.headers.read(std::string_view(data, size * count));
    return size * count;
}

// The stall clock runs only once a connection stands; until then the connect timeout rules.
int connected(void* user, char*, char*, int, int)
{
    auto& body = *static_cast<Body*>(user);
    body.connected = true;
    body.everConnected = true;
    body.lastActivity = Clock::now();
    return CURL_PREREQFUNC_OK;
}

}  // namespace

bool Body::takeAnswer(long status)
{
    answerTaken = true;
    if (status == 206) {
        // Without a validator the server cannot tell a changed file from the same one; a
        // total other than the one known so far gives the change away.
        const bool otherTotal = total > 0 && headers.rangeTotal && *headers.rangeTotal != total;
        if (headers.rangeFirst != received || otherTotal) {
            wrongPart = true;
            return false;
        }
    } else if (received > 0 && !startAgain()) {
        return false;
    }
    if (status == 200 || validator.empty())
        validator = headers.validator();
    total = expectedLength();
    if (total == 0)
        total = announced;  // for the bar only
    return true;
}

std::uint64_t Body::expectedLength() const
{
    if (headers.rangeFirst)
        return headers.rangeTotal.value_or(headers.contentLength ? *headers.rangeFirst + *headers.contentLength : 0);
    if (headers.contentLength)
        return *headers.contentLength;
    return headers.framed ? 0 : announced;
}

bool Body::startAgain()
{
    if (!file.seek(0) || !file.resize(0)) {
        writeFailed = true;
        return false;
    }
    received = 0;
    diskWrite = WriteBehind(file.handle());
    return true;
}

CURLcode configure(CURL* c, const QByteArray& url, const NetTimeouts& timeouts, Body& body, char* errorBuffer)
{
    CURLcode code = curl::applyPolicy(c, url.constData(), timeouts, {}, errorBuffer);
    const auto set = [&](CURLoption option, auto value) {
        if (code == CURLE_OK)
            code = curl_easy_setopt(c, option, value);
    };
    // The download keeps its own stall rule (see Session::drive): silence counts from the
    // connection on, and a slow but steady transfer goes on for as long as it takes.
    set(CURLOPT_LOW_SPEED_TIME, 0L);
    set(CURLOPT_BUFFERSIZE, kReceiveBuffer);
    // Error answers are not failed by libcurl: a 416's headers say whether the file is complete.
    set(CURLOPT_WRITEFUNCTION, &receive);
    set(CURLOPT_WRITEDATA, &body);
    set(CURLOPT_HEADERFUNCTION, &receiveHeader);
    set(CURLOPT_HEADERDATA, &body);
    set(CURLOPT_PREREQFUNCTION, &connected);
    set(CURLOPT_PREREQDATA, &body);
    return code;
}

QString saveInPlace(QSaveFile& file, const WriteBehind& diskWrite)
{
    if (diskWrite.error() != 0)
        return qt_error_string(diskWrite.error());
    int flushed = 0;
    do {
        flushed = ::fdatasync(file.handle());
    } while (flushed != 0 && errno == EINTR);
    // EINVAL and EROFS: a file that cannot be flushed at all, nothing went wrong.
    if (flushed != 0 && errno != EINVAL && errno != EROFS)
        return qt_error_string(errno);
    if (!file.commit())
        return file.errorString();
    return {};
}

TransferResult resultOf(CURLcode code, CURL* c, const Body& body)
{
    switch (code) {
        case CURLE_OK: {
            const long status = curl::statusCode(c);
            return status >= 200 && status <= 299 ? TransferResult::Completed : TransferResult::ServerRefused;
        }
        case CURLE_WRITE_ERROR:
            if (body.refused)
                return TransferResult::ServerRefused;
            return body.writeFailed ? TransferResult::CannotSave : TransferResult::ConnectionBroken;
        case CURLE_ABORTED_BY_CALLBACK:  // the program is quitting
            return TransferResult::Cancelled;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
        case CURLE_OPERATION_TIMEDOUT:  // only the connect timeout is set
            return TransferResult::CannotConnect;
        default:
            return TransferResult::ConnectionBroken;
    }
}

}  // namespace nuv::download
