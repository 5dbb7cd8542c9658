// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/DownloadService.h"

#include "platform/Curl.h"
#include "platform/WriteBehind.h"

#include <unistd.h>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace nuv {

namespace {

using Clock = std::chrono::steady_clock;
using Report = std::function<void(std::uint64_t received, std::uint64_t total)>;

// Often enough for a live progress bar and a prompt cancel, rare enough to cost no throughput.
constexpr auto kReportEvery = std::chrono::milliseconds(50);
// libcurl's 16 KiB default halves throughput on a fast link.
constexpr long kReceiveBuffer = 512 * 1024;
constexpr long kMaxRedirects = 10;

// What the worker keeps about the body while libcurl hands it over.
struct Body {
    QSaveFile& file;
    WriteBehind diskWrite{file.handle()};
    std::uint64_t received = 0;
    bool writeFailed = false;
    bool connected = false;
    std::string statusLine;  // of the last answer, redirects aside
    Clock::time_point lastActivity = Clock::now();
};

size_t receive(char* data, size_t size, size_t count, void* user)
{
    auto& body = *static_cast<Body*>(user);
    const size_t length = size * count;
    body.lastActivity = Clock::now();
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
    curl::keepStatusLine(std::string_view(data, size * count), body.statusLine);
    return size * count;
}

// The stall clock runs only once a connection stands; until then the connect timeout rules.
int connected(void* user, char*, char*, int, int)
{
    auto& body = *static_cast<Body*>(user);
    body.connected = true;
    body.lastActivity = Clock::now();
    return CURL_PREREQFUNC_OK;
}

void configure(CURL* c, const QByteArray& url, const NetTimeouts& timeouts, curl_slist* headers, Body& body,
               char* errorBuffer)
{
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connect.count()));
    // A cancel (quitting among them) must not wait for a name lookup that never answers: the
    // resolver's thread is left to end by itself.
    curl_easy_setopt(c, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, kReceiveBuffer);
    curl_easy_setopt(c, CURLOPT_PROXY, "");  // the same direct road the probe took
    curl_easy_setopt(c, CURLOPT_USERAGENT, "NUV");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &receive);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &receiveHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &body);
    curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, &connected);
    curl_easy_setopt(c, CURLOPT_PREREQDATA, &body);
}

// The body's announced length, once the answer that carries the file has begun.
std::uint64_t expectedTotal(CURL* c)
{
    const long status = curl::statusCode(c);
    curl_off_t length = -1;
    curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    return status >= 200 && status <= 299 && length > 0 ? static_cast<std::uint64_t>(length) : 0;
}

// Puts the whole file on disk and then in place of the target; an error on the way leaves the
// target as it was. The flush is ours because QSaveFile's commit does not look at its own, and
// because the write-behind may already have taken the error that the flush would report. The
// system's reason when it failed; empty when the file is in place.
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
        case CURLE_HTTP_RETURNED_ERROR:
            return TransferResult::ServerRefused;
        case CURLE_WRITE_ERROR:
            return body.writeFailed ? TransferResult::CannotSave : TransferResult::ConnectionBroken;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
        case CURLE_OPERATION_TIMEDOUT:  // only the connect timeout is set
            return TransferResult::CannotConnect;
        default:
            return TransferResult::ConnectionBroken;
    }
}

// One transfer, run start to end on the worker thread.
class Session {
public:
    Session(const QByteArray& url, NetTimeouts timeouts, const std::atomic<bool>& cancelled, const Report& report,
            QSaveFile& file)
        : url_(url), timeouts_(timeouts), cancelled_(cancelled), report_(report), body_{file}
    {
    }

    TransferResult run()
    {
        const curl::Easy easy = curl::newEasy();
        const curl::Multi multi = curl::newMulti();
        const curl::List headers = curl::newList({"Cache-Control: no-cache", "Pragma: no-cache"});
        if (!easy || !multi || !headers)
            return TransferResult::ConnectionBroken;
        configure(easy.get(), url_, timeouts_, headers.get(), body_, errorBuffer_);
        if (curl_multi_add_handle(multi.get(), easy.get()) != CURLM_OK)
            return TransferResult::ConnectionBroken;
        const TransferResult result = drive(multi.get(), easy.get());
        curl_multi_remove_handle(multi.get(), easy.get());
        return result;
    }

private:
    TransferResult drive(CURLM* multi, CURL* easy)
    {
        auto lastReport = Clock::now() - kReportEvery;
        for (;;) {
            int running = 0;
            if (curl_multi_perform(multi, &running) != CURLM_OK)
                return TransferResult::ConnectionBroken;
            if (running == 0)
                return finish(multi, easy);
            if (cancelled_)
                return TransferResult::Cancelled;
            // Only the server's silence counts: nobody waits on this thread for anything else.
            if (body_.connected && Clock::now() - body_.lastActivity >= timeouts_.stall)
                return TransferResult::TimedOut;
            if (Clock::now() - lastReport >= kReportEvery) {
                report_(body_.received, expectedTotal(easy));
                lastReport = Clock::now();
            }
            curl_multi_poll(multi, nullptr, 0, waitMs(lastReport), nullptr);
        }
    }

    TransferResult finish(CURLM* multi, CURL* easy)
    {
        int left = 0;
        code_ = CURLE_RECV_ERROR;
        while (CURLMsg* message = curl_multi_info_read(multi, &left))
            if (message->msg == CURLMSG_DONE)
                code_ = message->data.result;
        const TransferResult result = resultOf(code_, easy, body_);
        if (result != TransferResult::Completed)
            return result;
        report_(body_.received, expectedTotal(easy));
        // The user's Yes wins until the file is in place.
        if (cancelled_)
            return TransferResult::Cancelled;
        // "Completed" means the file is there. The body went to the disk while it arrived, so
        // little is left to wait for.
        saveError_ = saveInPlace(body_.file, body_.diskWrite);
        return saveError_.isEmpty() ? TransferResult::Completed : TransferResult::CannotSave;
    }

    // Until the next report is due or the stall timeout runs out, whichever comes first; a cancel
    // is seen at the latest when the next report is due.
    int waitMs(Clock::time_point lastReport) const
    {
        using std::chrono::duration_cast;
        using std::chrono::milliseconds;
        const auto now = Clock::now();
        auto wait = duration_cast<milliseconds>(lastReport + kReportEvery - now);
        if (body_.connected)
            wait = std::min(wait, duration_cast<milliseconds>(body_.lastActivity + timeouts_.stall - now));
        return static_cast<int>(std::clamp<milliseconds::rep>(wait.count() + 1, 1, kReportEvery.count()));
    }

public:
    // Why the transfer failed, in words that tell one failure from another: the server's status
    // line, the system's reason the file could not be written, libcurl's for the connection.
    // Empty for a transfer that completed or was cancelled.
    QString reason(TransferResult result) const
    {
        switch (result) {
            case TransferResult::Completed:
            case TransferResult::Cancelled:
                return {};
            case TransferResult::CannotSave:
                if (!saveError_.isEmpty())
                    return saveError_;
                if (body_.diskWrite.error() != 0)
                    return qt_error_string(body_.diskWrite.error());
                return body_.file.errorString();
            case TransferResult::TimedOut:
                return QString("The server sent nothing for %1 s.")
                    .arg(std::chrono::duration_cast<std::chrono::seconds>(timeouts_.stall).count());
            case TransferResult::ServerRefused:
                if (!body_.statusLine.empty())
                    return QString::fromStdString(body_.statusLine);
                break;
            default:
                break;
        }
        if (errorBuffer_[0])
            return QString::fromUtf8(errorBuffer_);
        return code_ == CURLE_OK ? QString() : QString::fromUtf8(curl_easy_strerror(code_));
    }

private:
    const QByteArray& url_;
    const NetTimeouts timeouts_;
    const std::atomic<bool>& cancelled_;
    const Report& report_;
    Body body_;
    char errorBuffer_[CURL_ERROR_SIZE] = {};
    CURLcode code_ = CURLE_OK;
    QString saveError_;  // why the finished file could not be put in place
};

}  // namespace

DownloadService::DownloadService(NetTimeouts timeouts, QObject* parent) : QObject(parent), timeouts_(timeouts) {}

DownloadService::~DownloadService()
{
    stop();
}

bool DownloadService::start(const QString& url, const QString& path)
{
    if (running_)
        return false;
    // libcurl's global set-up must be done before the worker can race anyone to it.
    curl::initialise();
    if (worker_.joinable())
        worker_.join();
    cancelled_ = false;
    running_ = true;
    worker_ = std::thread(&DownloadService::run, this, url.toUtf8(), path, ++generation_);
    return true;
}

void DownloadService::cancel()
{
    cancelled_ = true;
}

void DownloadService::stop()
{
    cancel();
    if (worker_.joinable())
        worker_.join();
    running_ = false;
    ++generation_;
}

// The worker. It reaches this object only by queued calls, which run on the owner's thread; those
// of a transfer that stop() has ended find another generation there and do nothing.
void DownloadService::run(QByteArray url, QString path, quint64 generation)
{
    const Report report = [this, generation](std::uint64_t received, std::uint64_t total) {
        QMetaObject::invokeMethod(
            this,
            [this, generation, received, total] {
                if (generation == generation_)
                    emit progressed(received, total);
            },
            Qt::QueuedConnection);
    };
    TransferResult result = TransferResult::CannotSave;
    QString reason;
    {
        // Written beside the target and renamed over it only by commit(); dropped unless committed.
        QSaveFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            Session session(url, timeouts_, cancelled_, report, file);
            result = session.run();
            reason = session.reason(result);
        } else {
            reason = file.errorString();
        }
    }
    QMetaObject::invokeMethod(
        this,
        [this, generation, result, reason] {
            if (generation != generation_)
                return;
            worker_.join();
            running_ = false;
            emit finished(result, reason);
        },
        Qt::QueuedConnection);
}

}  // namespace nuv
