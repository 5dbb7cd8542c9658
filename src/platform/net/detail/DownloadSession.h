// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/net/detail/DownloadBody.h"

#include <atomic>
#include <cstdint>
#include <functional>

namespace nuv::download {

using Report = std::function<void(std::uint64_t received, std::uint64_t total)>;
using PauseReport = std::function<void(int secondsLeft)>;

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

    // The whole transfer, its tries and pauses; Completed once the file is in place.
    TransferResult run();
    // Why the transfer failed, in words that tell one failure from another: the server's status
    // line, the system's reason the file could not be written, libcurl's for the connection. After
    // several tries, the last one's. Empty for a transfer that completed or was cancelled.
    QString reason(TransferResult result) const;

private:
    TransferResult attempt(CURLM* multi, CURL* easy);
    TransferResult drive(CURLM* multi, CURL* easy);
    TransferResult finish(CURLM* multi, CURL* easy);

    // Nothing is left to send from where the file stands: either every byte is here (a length
    // announced too large), or the file is shorter now, and it is started again from zero.
    TransferResult rangeNotSatisfiable();
    TransferResult completed();

    // Worth another try: the connection failed, not the server's answer or the disk. A connection
    // refused after one stood is the same outage.
    bool mayResume(TransferResult result) const;

    // Waits `length` before the next try, reporting as usual; false when cancelled meanwhile.
    // The seconds left are told whenever they change, and 0 as the next try starts.
    bool pause(std::chrono::milliseconds length);

    // Until the next report is due or the stall timeout runs out, whichever comes first; a cancel
    // is seen at the latest when the next report is due.
    int waitMs(Clock::time_point lastReport) const;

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

}  // namespace nuv::download
