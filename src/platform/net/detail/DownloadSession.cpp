// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/net/detail/DownloadSession.h"

#include "platform/net/detail/Curl.h"

#include <algorithm>
#include <string>
#include <thread>

namespace nuv::download {

// Runs one download to its end on a single easy and a single multi handle. run repeats attempt,
// which resets the per-try state and sets the headers; drive then pumps libcurl and watches for a
// cancel or a stall, and finish turns libcurl's code and the bytes received into a result. They
// share body_, whose received count outlives a try and tells the next one where to resume. reason
// reads what the last try left behind, so it is asked after run has returned.
TransferResult Session::run()
{
    const curl::Easy easy = curl::newEasy();
    const curl::Multi multi = curl::newMulti();
    if (!easy || !multi) {
        ownReason_ = "The network library could not be started.";
        return TransferResult::ConnectionBroken;
    }
    body_.easy = easy.get();
    // One handle for every try, so that cookies set along the way are sent again.
    if (const CURLcode code = configure(easy.get(), url_, timeouts_, body_, errorBuffer_); code != CURLE_OK) {
        ownReason_ = QString::fromStdString(curl::refusedOption(code));
        return TransferResult::ConnectionBroken;
    }
    // With retries at 3 and nothing ever arriving, the first try does not count and the fourth
    // raises this to 3, which ends the transfer. New bytes set it back to 0.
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
            // A failure to save leaves the loop directly: another download would not mend the
            // disk.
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

TransferResult Session::attempt(CURLM* multi, CURL* easy)
{
    // libcurl writes here only when it has an error to tell, so text from an earlier try would
    // otherwise turn up in reason.
    errorBuffer_[0] = '\0';
    ownReason_.clear();
    code_ = CURLE_OK;
    body_.connected = false;
    body_.answerTaken = false;
    body_.wrongPart = false;
    body_.refused = false;
    body_.headers = {};
    body_.lastActivity = Clock::now();
    // Offsets count from zero, so the bytes held are also the offset of the first one missing:
    // 1000 received asks for "bytes=1000-".
    std::string range = "Range: bytes=" + std::to_string(body_.received) + "-";
    std::string ifRange = "If-Range: " + body_.validator;
    // libcurl keeps the pointer to this list and does not copy it, so the list has to live until
    // drive has returned. An empty file sends no Range and gets the whole body.
    const curl::List headers =
        body_.received == 0 ? curl::newList({"Cache-Control: no-cache", "Pragma: no-cache"})
        : body_.validator.empty()
            ? curl::newList({"Cache-Control: no-cache", "Pragma: no-cache", range.c_str()})
            : curl::newList({"Cache-Control: no-cache", "Pragma: no-cache", range.c_str(), ifRange.c_str()});
    if (!headers) {
        ownReason_ = "The network library could not be started.";
        return TransferResult::ConnectionBroken;
    }
    if (const CURLcode code = curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get()); code != CURLE_OK) {
        ownReason_ = QString::fromStdString(curl::refusedOption(code));
        return TransferResult::ConnectionBroken;
    }
    if (const CURLMcode code = curl_multi_add_handle(multi, easy); code != CURLM_OK) {
        ownReason_ = curl_multi_strerror(code);
        return TransferResult::ConnectionBroken;
    }
    const TransferResult result = drive(multi, easy);
    // Also ends a transfer that drive left half-way, and frees the handle to be added again by the
    // next try.
    curl_multi_remove_handle(multi, easy);
    // The list is freed on return; the handle must not keep pointing at it.
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
    return result;
}

TransferResult Session::drive(CURLM* multi, CURL* easy)
{
    // Set back by one interval, so that the first pass with the transfer still running reports at
    // once.
    auto lastReport = Clock::now() - kReportEvery;
    for (;;) {
        int running = 0;
        if (const CURLMcode code = curl_multi_perform(multi, &running); code != CURLM_OK) {
            ownReason_ = curl_multi_strerror(code);
            return TransferResult::ConnectionBroken;
        }
        // Looked at before the cancel, so a try that has ended is judged by its result; run checks
        // for a cancel again before saving.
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
        if (const CURLMcode code = curl_multi_poll(multi, nullptr, 0, waitMs(lastReport), nullptr); code != CURLM_OK) {
            ownReason_ = curl_multi_strerror(code);
            return TransferResult::ConnectionBroken;
        }
    }
}

TransferResult Session::finish(CURLM* multi, CURL* easy)
{
    int left = 0;
    // Stands when no done message is found, so that such a try counts as a broken connection and
    // not as a success.
    code_ = CURLE_RECV_ERROR;
    while (CURLMsg* message = curl_multi_info_read(multi, &left))
        if (message->msg == CURLMSG_DONE)
            code_ = message->data.result;
    // receive returns 0 for a wrong part, which libcurl reports as a write error. Asked first,
    // because the code alone would not empty the file.
    if (body_.wrongPart) {
        ownReason_ = "The server sent another part of the file than was asked for.";
        // The next try asks for the whole file again.
        return body_.startAgain() ? TransferResult::ConnectionBroken : TransferResult::CannotSave;
    }
    // Must come before resultOf, which would call a 416 ServerRefused and so end the tries.
    if (curl::statusCode(easy) == 416 && body_.received > 0 && code_ != CURLE_TOO_MANY_REDIRECTS)
        return rangeNotSatisfiable();
    const TransferResult result = resultOf(code_, easy, body_);
    if (result != TransferResult::Completed)
        return result;
    // An empty body decides too: a whole one empties the file.
    if (!body_.answerTaken && !body_.takeAnswer(curl::statusCode(easy)))
        return TransferResult::CannotSave;
    // 0 means the length is unknown, and the comparison then lets the body pass. With 1000
    // expected and 600 received the try is broken, and the next one resumes at 600.
    const std::uint64_t expected = body_.expectedLength();
    if (body_.received < expected) {
        ownReason_ = QString("The connection closed after %1 of %2 bytes.").arg(body_.received).arg(expected);
        return TransferResult::ConnectionBroken;
    }
    return completed();
}

TransferResult Session::rangeNotSatisfiable()
{
    // With 1000 bytes held, a total of 1000 means the file is complete; a total of 800, or none
    // given, starts it again.
    if (body_.headers.rangeTotal == body_.received)
        return completed();
    ownReason_ = QString::fromStdString(body_.headers.statusLine);
    return body_.startAgain() ? TransferResult::ConnectionBroken : TransferResult::CannotSave;
}

// Reports outside the usual interval, so that the final count is told even right after another
// report. An unknown total stays 0.
TransferResult Session::completed()
{
    // The bar stands full at the end, whatever the check had announced.
    if (body_.total != 0)
        body_.total = body_.received;
    report_(body_.received, body_.total);
    return TransferResult::Completed;
}

bool Session::mayResume(TransferResult result) const
{
    switch (result) {
        case TransferResult::ConnectionBroken:
            // When a try failed before finish, code_ is still CURLE_OK and only the proxy's
            // connect code can rule out another try.
            return curl::worthAnotherTry(code_, body_.easy);
        case TransferResult::TimedOut:
            return true;
        case TransferResult::CannotConnect:
            // Survives from try to try, so a server that was never reached fails at once.
            return body_.everConnected;
        default:
            return false;
    }
}

bool Session::pause(std::chrono::milliseconds length)
{
    const auto end = Clock::now() + length;
    // Matches no real count, so the first one is told.
    int told = -1;
    while (Clock::now() < end) {
        if (cancelled_ || curl::abandoned())
            return false;
        // The count first, so that the window shows where the file stands as it says it waits.
        report_(body_.received, body_.total);
        // Rounded up: 1.2 s left is told as 2.
        const auto left = std::chrono::ceil<std::chrono::seconds>(end - Clock::now());
        if (static_cast<int>(left.count()) != told) {
            told = static_cast<int>(left.count());
            pauseReport_(told);
        }
        // Short slices let a cancel be seen within about one report interval; the last slice is
        // cut to end on time.
        std::this_thread::sleep_for(std::min<Clock::duration>(kReportEvery, end - Clock::now()));
    }
    // Reached after a pause of zero length too, but not after a cancel seen in the loop.
    pauseReport_(0);
    return !cancelled_ && !curl::abandoned();
}

int Session::waitMs(Clock::time_point lastReport) const
{
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    const auto now = Clock::now();
    // A report made 20 ms ago leaves 30 ms here, and 31 are returned. If the stall limit is only
    // 10 ms away, that wins and 11 are returned.
    auto wait = duration_cast<milliseconds>(lastReport + kReportEvery - now);
    if (body_.connected)
        wait = std::min(wait, duration_cast<milliseconds>(body_.lastActivity + timeouts_.stall - now));
    // The extra millisecond makes up for the fraction cut off above, without which the poll could
    // wake just too early. The lower bound keeps an overdue moment from giving a zero or negative
    // wait.
    return static_cast<int>(std::clamp<milliseconds::rep>(wait.count() + 1, 1, kReportEvery.count()));
}

QString Session::reason(TransferResult result) const
{
    switch (result) {
        case TransferResult::Completed:
        case TransferResult::Cancelled:
            return {};
        case TransferResult::CannotSave:
            if (!saveError_.isEmpty())
                return saveError_;
            // An error taken by the write-behind is unknown to the QSaveFile, so it is asked for
            // before the file's own text.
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
    // From the most specific to the most general: this class's own words, libcurl's detail for the
    // try, then the standard text for its code.
    if (!ownReason_.isEmpty())
        return ownReason_;
    if (errorBuffer_[0])
        return QString::fromUtf8(errorBuffer_);
    return code_ == CURLE_OK ? QString() : QString::fromUtf8(curl_easy_strerror(code_));
}

}  // namespace nuv::download
