// SPDX-License-Identifier: GPL-3.0-or-later

#include "FaultRoutes.h"

#include <httplib.h>

#include <algorithm>
#include <memory>

namespace nuv::tools {

namespace {

constexpr const char* kGateCookie = "nuv-gate=open";
constexpr std::size_t kPiece = 64 * 1024;

// The first byte asked for by a single "bytes=N-" or "bytes=N-M"; nothing for anything else.
std::optional<std::uint64_t> RangeStart(const std::string& header)
{
    // Several ranges in one header count as no range, and the whole body is then sent.
    if (header.rfind("bytes=", 0) != 0 || header.find(',') != std::string::npos)
        return std::nullopt;
    // The search starts after the six characters of "bytes=". A dash right there is the suffix
    // form, such as "bytes=-500", which is not taken.
    const auto dash = header.find('-', 6);
    if (dash == std::string::npos || dash == 6)
        return std::nullopt;
    const std::string first = header.substr(6, dash - 6);
    // Eighteen digits always fit in 64 bits, so stoull cannot overflow; "bytes=100-" gives 100.
    if (!std::all_of(first.begin(), first.end(), [](char c) { return c >= '0' && c <= '9'; }) || first.size() > 18)
        return std::nullopt;
    return std::stoull(first);
}

bool IsWeak(const std::string& tag)
{
    return tag.rfind("W/", 0) == 0;
}

// If-Range as a strict server reads it: an entity tag matches only a strong tag equal to the
// file's, which must be strong too; anything else is a date, matched against Last-Modified.
bool SameFile(const std::string& ifRange, const FlakyFile& file)
{
    // Without If-Range the range request is unconditional.
    if (ifRange.empty())
        return true;
    if (IsWeak(ifRange))
        return false;
    if (ifRange.front() == '"')
        return !file.etag.empty() && !IsWeak(file.etag) && ifRange == file.etag;
    return !file.lastModified.empty() && ifRange == file.lastModified;
}

void Refuse(httplib::Response& res, int status, const std::string& text)
{
    res.status = status;
    res.set_content(text + "\n", "text/plain");
}

}  // namespace

void FaultRoutes::flaky(const std::string& path, FlakyFile file)
{
    // Registering a path again replaces its whole entry, including any change of body or tags made
    // by earlier answers.
    std::lock_guard lock(mutex_);
    flaky_.insert_or_assign(path, Flaky{std::move(file)});
}

void FaultRoutes::refuseAgent(const std::string& agentPart)
{
    std::lock_guard lock(mutex_);
    refusedAgents_.push_back(agentPart);
}

void FaultRoutes::cookieGate(const std::string& from, const std::string& to)
{
    std::lock_guard lock(mutex_);
    // The first path redirects and hands out the cookie; the second is refused to requests that
    // come without it.
    gates_[from] = to;
    gated_[to] = true;
}

std::uint64_t FaultRoutes::bytesSent(const std::string& path) const
{
    std::lock_guard lock(mutex_);
    const auto found = flaky_.find(path);
    return found == flaky_.end() ? 0 : found->second.sent->load();
}

std::string FaultRoutes::currentBody(const std::string& path) const
{
    std::lock_guard lock(mutex_);
    const auto found = flaky_.find(path);
    return found == flaky_.end() ? std::string() : found->second.file.body;
}

// Returns false, with the response untouched, when no rule here concerns the request. The order
// matters: a refused agent gets 403 on every path, and a gated path can still be a flaky one once
// the cookie is there.
bool FaultRoutes::answer(const httplib::Request& req, httplib::Response& res)
{
    std::unique_lock lock(mutex_);
    const std::string agent = req.get_header_value("User-Agent");
    for (const auto& refused : refusedAgents_) {
        if (agent.find(refused) != std::string::npos) {
            Refuse(res, 403, "Forbidden");
            return true;
        }
    }
    if (const auto gate = gates_.find(req.path); gate != gates_.end()) {
        res.status = 302;
        res.set_header("Location", gate->second);
        res.set_header("Set-Cookie", std::string(kGateCookie) + "; Path=/");
        res.set_content("", "text/plain");
        return true;
    }
    if (gated_.count(req.path) && req.get_header_value("Cookie").find(kGateCookie) == std::string::npos) {
        Refuse(res, 403, "Forbidden");
        return true;
    }
    const auto found = flaky_.find(req.path);
    if (found == flaky_.end())
        return false;
    Flaky& flaky = found->second;
    const FlakyFile& file = flaky.file;
    if (req.method == "HEAD" && file.headStatus) {
        Refuse(res, *file.headStatus, "Refused");
        return true;
    }
    // The outage promises the full length, then breaks off before the first byte. It returns
    // before the answer count moves, so retries during it use up no entry of dropsAt.
    if (req.method == "GET" && flaky.outageEnds && std::chrono::steady_clock::now() < *flaky.outageEnds) {
        res.status = 200;
        res.set_content_provider(file.body.size(), "application/octet-stream",
                                 [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
        return true;
    }
    // Set before the file may change below, so this answer carries the tags of the body it sends.
    if (!file.etag.empty())
        res.set_header("ETag", file.etag);
    if (!file.lastModified.empty())
        res.set_header("Last-Modified", file.lastModified);

    // The body is sent after this function has returned and the lock is gone, so the writer needs
    // its own copy, which a later change of the file cannot touch.
    auto body = std::make_shared<const std::string>(file.body);
    std::uint64_t first = 0;
    // Stands for no usable range. It is above anything eighteen digits can give and never below
    // the body's size, so it leads to a plain 200.
    constexpr auto kWhole = ~std::uint64_t(0);
    const std::uint64_t asked = file.ranges ? RangeStart(req.get_header_value("Range")).value_or(kWhole) : kWhole;
    const std::string ifRange = req.get_header_value("If-Range");
    if (asked != kWhole && asked >= body->size() && SameFile(ifRange, file)) {
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + std::to_string(body->size()));
        res.set_content("", "text/plain");
        if (req.method == "GET")
            ++flaky.answers;
        return true;
    }
    // When If-Range no longer matches, the range is ignored and the new body goes out from byte 0
    // with status 200.
    if (SameFile(ifRange, file) && asked < body->size()) {
        first = asked;
        res.status = 206;
        res.set_header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(body->size() - 1) +
                                            "/" + std::to_string(body->size()));
    } else {
        res.status = 200;
    }
    if (file.ranges)
        res.set_header("Accept-Ranges", "bytes");

    std::optional<std::uint64_t> dropAt;
    if (req.method == "GET") {
        // Drop points are offsets in the file, one per counted GET. With 1000 and 5000, the first
        // GET stops at 1000 and a resume from there at 5000; later ones run to the end. A request
        // starting past its drop point gets no bytes.
        if (flaky.answers < file.dropsAt.size())
            dropAt = std::max(file.dropsAt[flaky.answers], first);
        ++flaky.answers;
        // Set once per registration, so only the first drop starts an outage. Its clock runs from
        // this moment, not from when the connection breaks.
        if (dropAt && file.outage.count() > 0 && !flaky.outageEnds)
            flaky.outageEnds = std::chrono::steady_clock::now() + file.outage;
        // The new body is for the next request; this one still sends the old. Clearing changesTo
        // makes the change happen once, and a weak tag stays weak.
        if (dropAt && file.changesTo) {
            flaky.file.body = *file.changesTo;
            flaky.file.changesTo.reset();
            ++flaky.version;
            if (!flaky.file.etag.empty())
                flaky.file.etag =
                    std::string(IsWeak(file.etag) ? "W/" : "") + "\"v" + std::to_string(flaky.version) + "\"";
            if (!flaky.file.lastModified.empty())
                flaky.file.lastModified = "Sat, 0" + std::to_string(flaky.version) + " Mar 2025 12:00:00 GMT";
        }
    }
    // Whatever the writer needs is taken out under the lock, since the entry must not be touched
    // after the unlock. The shared counter outlives even a replaced entry.
    const bool chunked = flaky.file.chunkedCleanDrops;
    const bool closeDelimited = flaky.file.closeDelimited;
    const auto sent = flaky.sent;
    lock.unlock();

    // A drop point at or beyond the body's size is no drop.
    const std::uint64_t end = std::min<std::uint64_t>(dropAt.value_or(body->size()), body->size());
    const bool dropped = end < body->size();
    const bool cleanEnd = chunked || closeDelimited;
    auto write = [body, first, end, dropped, cleanEnd, sent](httplib::DataSink& sink) {
        // Bytes are counted piece by piece as the sink accepts them: 150,000 bytes go as 65,536,
        // 65,536 and 18,928.
        for (std::uint64_t at = first; at < end;) {
            const auto n = std::min<std::uint64_t>(kPiece, end - at);
            if (!sink.write(body->data() + at, std::size_t(n)))
                return false;
            *sent += n;
            at += n;
        }
        // Finishes the response normally even when it was cut short, so the transfer itself does
        // not tell the client that bytes are lacking.
        if (cleanEnd) {
            sink.done();
            return true;
        }
        return !dropped;  // false drops the connection
    };
    // HEAD has no body to frame, so it takes the last branch and reports a length.
    if (chunked && req.method != "HEAD") {
        res.set_chunked_content_provider("application/octet-stream",
                                         [write](std::size_t, httplib::DataSink& sink) { return write(sink); });
    } else if (closeDelimited && req.method != "HEAD") {
        res.set_content_provider("application/octet-stream",
                                 [write](std::size_t, httplib::DataSink& sink) { return write(sink); });
    } else {
        // The length covers everything up to the file's end, even for an answer that will drop.
        // From 100 of 1000 bytes, 900 are promised; a drop at 400 sends 300, and the client can
        // see the shortfall.
        res.set_content_provider(std::size_t(body->size() - first), "application/octet-stream",
                                 [write](std::size_t, std::size_t, httplib::DataSink& sink) { return write(sink); });
    }
    return true;
}

}  // namespace nuv::tools
