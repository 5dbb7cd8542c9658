// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace nuv::tools {

// A file served the way real hosts and networks fail it. Anything left unset behaves normally.
struct FlakyFile {
    std::string body;
    // Sent as ETag and Last-Modified when not empty. If-Range is compared strictly, as servers may:
    // a weak tag ("W/...") never matches, so the whole file is sent.
    std::string etag{};
    std::string lastModified{};
    bool ranges = true;  // false: Range is ignored and every answer is the whole file (200)
    // Answer n (GETs counted from 0) drops the connection when it reaches byte dropsAt[n] of the
    // file; the answers after the list are whole.
    std::vector<std::uint64_t> dropsAt{};
    // The file changes to this at the first drop, with another ETag and Last-Modified.
    std::optional<std::string> changesTo{};
    // The body is sent chunked, without a length, and a drop ends it cleanly: only a length known
    // from elsewhere tells it from the whole file.
    bool chunkedCleanDrops = false;
    // The body is sent with neither a length nor chunks, ended by the connection's close, and a
    // drop ends it as cleanly.
    bool closeDelimited = false;
    std::optional<int> headStatus{};  // HEAD is answered with this status; GET as usual
    // From the first drop on, for this long, every GET is cut off right after its headers, as by
    // a network that is down.
    std::chrono::milliseconds outage{0};
};

// Fault routes of the test server, for transfers that must survive a hostile network: files that
// drop at given offsets and resume by Range/If-Range, hosts that refuse HEAD or a User-Agent, and
// a redirect that sets a cookie which the next hop demands. Safe to use from any thread.
class FaultRoutes {
public:
    void flaky(const std::string& path, FlakyFile file);
    // Every request whose User-Agent contains `agentPart` is answered 403 Forbidden.
    void refuseAgent(const std::string& agentPart);
    // `from` redirects (302) to `to` and sets a cookie; `to` answers 403 Forbidden to any request
    // that does not send that cookie back, and is otherwise served as usual.
    void cookieGate(const std::string& from, const std::string& to);
    // What the file at `path` holds now (after any change).
    std::string currentBody(const std::string& path) const;
    // The body bytes sent for `path` since flaky() set it up, over every answer.
    std::uint64_t bytesSent(const std::string& path) const;

    // Answers `req` when one of these routes applies; false leaves it to the server's usual ones.
    bool answer(const httplib::Request& req, httplib::Response& res);

private:
    struct Flaky {
        FlakyFile file;
        std::size_t answers = 0;
        int version = 1;
        std::optional<std::chrono::steady_clock::time_point> outageEnds;
        std::shared_ptr<std::atomic<std::uint64_t>> sent = std::make_shared<std::atomic<std::uint64_t>>(0);
    };
    mutable std::mutex mutex_;
    std::map<std::string, Flaky> flaky_;
    std::vector<std::string> refusedAgents_;
    std::map<std::string, std::string> gates_;  // from -> to
    std::map<std::string, bool> gated_;         // the paths that demand the cookie
};

}  // namespace nuv::tools
