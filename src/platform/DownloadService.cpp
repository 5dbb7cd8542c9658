// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/DownloadService.h"

#include "core/ResponseHeaders.h"
#include "platform/WriteBehind.h"
#include "platform/detail/Curl.h"

#include <unistd.h>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace nuv {

namespace {

using Clock = std::chrono::steady_clock;
using Report = std::function<void(std::uint64_t received, std::uint64_t total)>;
using PauseReport = std::function<void(int secondsLeft)>;

// Often enough for a live progress bar and a prompt cancel, rare enough to cost no throughput.
constexpr auto kReportEvery = std::chrono::milliseconds(50);
// libcurl's 16 KiB default halves throughput on a fast link.
constexpr long kReceiveBuffer = 512 * 1024;

// What the worker keeps about the body while libcurl hands it over, across every try.
struct Body {
    QSaveFile& file;
    CURL* easy = nullptr;
    WriteBehind diskWrite{file.handle()};
    std::uint64_t received = 0;   // bytes in the file, all of them from one version of it
    std::uint64_t announced = 0;  // the check's length of the file, 0 when it gave none
    std::uint64_t total = 0;      // the whole file's length as far as known, 0 when unknown
    std::string validator;        // what a resumed request sends as If-Range
    bool writeFailed = false;
    bool everConnected = false;
    // Of the current try:
    bool connected = false;
    bool answerTaken = false;  // its answer's first bytes have decided where they go
    bool wrongPart = false;    // it sent another part of the file than asked for
    bool refused = false;      // its answer is an error, whose body is not the file
    ResponseHeaders headers;   // of its last answer, redirects aside
    Clock::time_point lastActivity = Clock::now();

    // The answer in hand decides: a part that continues the file is appended, a whole body starts
    // the file again. False when it fits neither.
    bool takeAnswer(long status)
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

    // How long the file is when this answer ends cleanly; 0 when its own framing tells its end. A
    // body ended only by the connection's close has none: a drop looks like its end, and only a
    // length known before (the check's) tells the two apart. A chunked body (or an HTTP/2 one) has
    // one, and may hold another file than the check saw (a host that inserts fresh ads at every
    // request).
    std::uint64_t expectedLength() const
    {
        if (headers.rangeFirst)
            return headers.rangeTotal.value_or(headers.contentLength ? *headers.rangeFirst + *headers.contentLength
                                                                     : 0);
        if (headers.contentLength)
            return *headers.contentLength;
        return headers.framed ? 0 : announced;
    }

    // Empties the temporary file for a whole new body; the bar and the label go back with it.
    bool startAgain()
    {
        if (!file.seek(0) || !file.resize(0)) {
            writeFailed = true;
            return false;
        }
        received = 0;
        diskWrite = WriteBehind(file.handle());
        return true;
    }
};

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

// What the download sets beyond the one request policy.
void configure(CURL* c, const QByteArray& url, const NetTimeouts& timeouts, Body& body, char* errorBuffer)
{
    curl::applyPolicy(c, url.constData(), timeouts, {}, errorBuffer);
    // The download keeps its own stall rule (see Session::drive): silence counts from the
    // connection on, and a slow but steady transfer goes on for as long as it takes.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 0L);
    // Error answers are not failed by libcurl: a 416's headers say whether the file is complete.
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, kReceiveBuffer);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &receive);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &receiveHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &body);
    curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, &connected);
    curl_easy_setopt(c, CURLOPT_PREREQDATA, &body);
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

// One transfer, run start to end on the worker thread: tried again from the bytes already written
// when its connection drops, closes early or stalls, with a growing pause, for as long as the tries
// bring more of the file.
class Session {
public:
    Session(const QByteArray& url, NetTimeouts timeouts, std::uint64_t announced, const std::atomic<bool>& cancelled,
            const Report& report, const PauseReport& pauseReport, QSaveFile& file)
        : url_(url), timeouts_(timeouts), cancelled_(cancelled), report_(report), pauseReport_(pauseReport), body_{file}
    {
        body_.announced = announced;
        body_.total = announced;
    }

    TransferResult run()
    {
        const curl::Easy easy = curl::newEasy();
        const curl::Multi multi = curl::newMulti();
        if (!easy || !multi)
            return TransferResult::ConnectionBroken;
        body_.easy = easy.get();
        // One handle for every try, so that cookies set along the way are sent again.
        configure(easy.get(), url_, timeouts_, body_, errorBuffer_);
        int emptyTries = 0;  // tries again in a row that brought no new bytes
        for (bool again = false;; again = true) {
            const std::uint64_t before = body_.received;
            const TransferResult result = attempt(multi.get(), easy.get());
            if (result == TransferResult::Completed) {
                // The user's Yes wins until the file is in place.
                if (cancelled_)
                    return TransferResult::Cancelled;
                // "Completed" means the file is there. The body went to the disk while it arrived,
                // so little is left to wait for.
                saveError_ = saveInPlace(body_.file, body_.diskWrite);
                return saveError_.isEmpty() ? TransferResult::Completed : TransferResult::CannotSave;
            }
            // A file started over has brought nothing until it gets past where the last try was.
            if (body_.received > before)
                emptyTries = 0;
            else if (again)
                ++emptyTries;
            if (!mayResume(result) || emptyTries >= timeouts_.retries)
                return result;
            if (!pause(timeouts_.pauseAfter(emptyTries)))
                return TransferResult::Cancelled;
        }
    }

private:
    TransferResult attempt(CURLM* multi, CURL* easy)
    {
        errorBuffer_[0] = '\0';
        ownReason_.clear();
        code_ = CURLE_OK;
        body_.connected = false;
        body_.answerTaken = false;
        body_.wrongPart = false;
        body_.refused = false;
        body_.headers = {};
        body_.lastActivity = Clock::now();
        std::string range = "Range: bytes=" + std::to_string(body_.received) + "-";
        std::string ifRange = "If-Range: " + body_.validator;
        const curl::List headers =
            body_.received == 0 ? curl::newList({"Cache-Control: no-cache", "Pragma: no-cache"})
            : body_.validator.empty()
                ? curl::newList({"Cache-Control: no-cache", "Pragma: no-cache", range.c_str()})
                : curl::newList({"Cache-Control: no-cache", "Pragma: no-cache", range.c_str(), ifRange.c_str()});
        if (!headers)
            return TransferResult::ConnectionBroken;
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
        if (curl_multi_add_handle(multi, easy) != CURLM_OK)
            return TransferResult::ConnectionBroken;
        const TransferResult result = drive(multi, easy);
        curl_multi_remove_handle(multi, easy);
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
        return result;
    }

    TransferResult drive(CURLM* multi, CURL* easy)
    {
        auto lastReport = Clock::now() - kReportEvery;
        for (;;) {
            int running = 0;
            if (curl_multi_perform(multi, &running) != CURLM_OK)
                return TransferResult::ConnectionBroken;
            if (running == 0)
                return finish(multi, easy);
            if (cancelled_ || curl::abandoned())
                return TransferResult::Cancelled;
            // Only the server's silence counts: nobody waits on this thread for anything else.
            if (body_.connected && Clock::now() - body_.lastActivity >= timeouts_.stall)
                return TransferResult::TimedOut;
            if (Clock::now() - lastReport >= kReportEvery) {
                report_(body_.received, body_.total);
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
        if (body_.wrongPart) {
            ownReason_ = "The server sent another part of the file than was asked for.";
            // The next try asks for the whole file again.
            return body_.startAgain() ? TransferResult::ConnectionBroken : TransferResult::CannotSave;
        }
        if (curl::statusCode(easy) == 416 && body_.received > 0 && code_ != CURLE_TOO_MANY_REDIRECTS)
            return rangeNotSatisfiable();
        const TransferResult result = resultOf(code_, easy, body_);
        if (result != TransferResult::Completed)
            return result;
        // An empty body decides too: a whole one empties the file.
        if (!body_.answerTaken && !body_.takeAnswer(curl::statusCode(easy)))
            return TransferResult::CannotSave;
        const std::uint64_t expected = body_.expectedLength();
        if (body_.received < expected) {
            ownReason_ = QString("The connection closed after %1 of %2 bytes.").arg(body_.received).arg(expected);
            return TransferResult::ConnectionBroken;
        }
        return completed();
    }

    // Nothing is left to send from where the file stands: either every byte is here (a length
    // announced too large), or the file is shorter now, and it is started again from zero.
    TransferResult rangeNotSatisfiable()
    {
        if (body_.headers.rangeTotal == body_.received)
            return completed();
        ownReason_ = QString::fromStdString(body_.headers.statusLine);
        return body_.startAgain() ? TransferResult::ConnectionBroken : TransferResult::CannotSave;
    }

    TransferResult completed()
    {
        // The bar stands full at the end, whatever the check had announced.
        if (body_.total != 0)
            body_.total = body_.received;
        report_(body_.received, body_.total);
        return TransferResult::Completed;
    }

    // Worth another try: the connection failed, not the server's answer or the disk. A connection
    // refused after one stood is the same outage.
    bool mayResume(TransferResult result) const
    {
        switch (result) {
            case TransferResult::ConnectionBroken:
                return code_ != CURLE_TOO_MANY_REDIRECTS;
            case TransferResult::TimedOut:
                return true;
            case TransferResult::CannotConnect:
                return body_.everConnected;
            default:
                return false;
        }
    }

    // Waits `length` before the next try, reporting as usual; false when cancelled meanwhile.
    // The seconds left are told whenever they change, and 0 as the next try starts.
    bool pause(std::chrono::milliseconds length)
    {
        const auto end = Clock::now() + length;
        int told = -1;
        while (Clock::now() < end) {
            if (cancelled_ || curl::abandoned())
                return false;
            // The count first, so that the window shows where the file stands as it says it waits.
            report_(body_.received, body_.total);
            const auto left = std::chrono::ceil<std::chrono::seconds>(end - Clock::now());
            if (static_cast<int>(left.count()) != told) {
                told = static_cast<int>(left.count());
                pauseReport_(told);
            }
            std::this_thread::sleep_for(std::min<Clock::duration>(kReportEvery, end - Clock::now()));
        }
        pauseReport_(0);
        return !cancelled_ && !curl::abandoned();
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
    // line, the system's reason the file could not be written, libcurl's for the connection. After
    // several tries, the last one's. Empty for a transfer that completed or was cancelled.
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
                if (!body_.headers.statusLine.empty())
                    return QString::fromStdString(body_.headers.statusLine);
                break;
            default:
                break;
        }
        if (!ownReason_.isEmpty())
            return ownReason_;
        if (errorBuffer_[0])
            return QString::fromUtf8(errorBuffer_);
        return code_ == CURLE_OK ? QString() : QString::fromUtf8(curl_easy_strerror(code_));
    }

private:
    const QByteArray& url_;
    const NetTimeouts timeouts_;
    const std::atomic<bool>& cancelled_;
    const Report& report_;
    const PauseReport& pauseReport_;
    Body body_;
    char errorBuffer_[CURL_ERROR_SIZE] = {};
    CURLcode code_ = CURLE_OK;
    QString ownReason_;
    QString saveError_;  // why the finished file could not be put in place
};

}  // namespace

DownloadService::DownloadService(NetTimeouts timeouts, QObject* parent) : QObject(parent), timeouts_(timeouts) {}

DownloadService::~DownloadService()
{
    stop();
}

bool DownloadService::start(const QString& url, const QString& path, quint64 announcedLength)
{
    if (running_)
        return false;
    // libcurl's global set-up must be done before the worker can race anyone to it.
    curl::initialise();
    if (worker_.joinable())
        worker_.join();
    cancelled_ = false;
    running_ = true;
    worker_ = std::thread(&DownloadService::run, this, url.toUtf8(), path, announcedLength, ++generation_);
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
void DownloadService::run(QByteArray url, QString path, quint64 announcedLength, quint64 generation)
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
    const PauseReport pauseReport = [this, generation](int secondsLeft) {
        QMetaObject::invokeMethod(
            this,
            [this, generation, secondsLeft] {
                if (generation == generation_)
                    emit waiting(secondsLeft);
            },
            Qt::QueuedConnection);
    };
    TransferResult result = TransferResult::CannotSave;
    QString reason;
    {
        // Written beside the target and renamed over it only by commit(); dropped unless committed.
        QSaveFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            Session session(url, timeouts_, announcedLength, cancelled_, report, pauseReport, file);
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
