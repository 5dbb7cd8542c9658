// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The download's own use of libcurl: what it keeps about the body across tries, and what it sets
// beyond the one request policy. Only the net room includes it.

#include "core/ResponseHeaders.h"
#include "core/Transfer.h"
#include "platform/net/NetTimeouts.h"
#include "platform/net/WriteBehind.h"

#include <curl/curl.h>
#include <QByteArray>
#include <QSaveFile>
#include <QString>

#include <chrono>
#include <cstdint>
#include <string>

namespace nuv::download {

using Clock = std::chrono::steady_clock;

// Often enough for a live progress bar and a prompt cancel, rare enough to cost no throughput.
constexpr auto kReportEvery = std::chrono::milliseconds(50);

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
    bool takeAnswer(long status);

    // How long the file is when this answer ends cleanly; 0 when its own framing tells its end. A
    // body ended only by the connection's close has none: a drop looks like its end, and only a
    // length known before (the check's) tells the two apart. A chunked body (or an HTTP/2 one) has
    // one, and may hold another file than the check saw (a host that inserts fresh ads at every
    // request).
    std::uint64_t expectedLength() const;

    // Empties the temporary file for a whole new body; the bar and the label go back with it.
    bool startAgain();
};

// What the download sets beyond the one request policy: its own stall rule (Session::drive), a large
// receive buffer, and `body` as the receiver of the headers and the body.
CURLcode configure(CURL* c, const QByteArray& url, const NetTimeouts& timeouts, Body& body, char* errorBuffer);

// Puts the whole file on disk and then in place of the target; an error on the way leaves the
// target as it was. The flush is ours because QSaveFile's commit does not look at its own, and
// because the write-behind may already have taken the error that the flush would report. The
// system's reason when it failed; empty when the file is in place.
QString saveInPlace(QSaveFile& file, const WriteBehind& diskWrite);

// The result of one try from libcurl's code and what the body saw.
TransferResult resultOf(CURLcode code, CURL* c, const Body& body);

}  // namespace nuv::download
