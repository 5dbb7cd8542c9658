// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "FeedServer.h"
#include "RangeServing.h"

#include <map>
#include <mutex>
#include <string>

namespace nuv::tools::detail {

class StopSignal;

// The paths set to misbehave, each with how. Safe to use from any thread.
class Misbehaviours {
public:
    void set(const std::string& path, Misbehaviour how);
    void clear(const std::string& path);
    // How `req` is to be answered: as its full target says, else as its path says, else normally.
    Misbehaviour forRequest(const httplib::Request& req) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, Misbehaviour> byPath_;
};

// Answers when `how` settles the answer before any body is looked up: a stall before the
// headers, a redirect or a status. False leaves the request to the server's routes.
bool AnswerBeforeBody(const Misbehaviour& how, httplib::Response& res, StopSignal& stop);

// Sends `part` of `body` as the answer, shaped by `how`: the length it announces (or none, sent
// chunked or ended by the close), the pace, and a stall or a dropped connection part way. With nothing set it is a
// plain answer with its Content-Length. Waits end when `stop` fires.
void SendBody(httplib::Response& res, Body body, ByteRange part, const Misbehaviour& how, StopSignal& stop);

}  // namespace nuv::tools::detail
