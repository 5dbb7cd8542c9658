// SPDX-License-Identifier: GPL-3.0-or-later

#include "Misbehaviours.h"

#include "StopSignal.h"

#include <httplib.h>

#include <algorithm>

namespace nuv::tools::detail {
namespace {

// Keeps a locked table of per-path faults and turns an entry into an httplib answer.
// AnswerBeforeBody settles stalls, redirects and bare statuses first; bodies go through SendBody,
// which picks how the length is announced and registers a content provider. httplib runs that
// provider after the handler has returned, so pacing, stalls and cuts happen in WriteBody, and the
// StopSignal it refers to must outlive the response.
constexpr auto kLongestStall = std::chrono::minutes(5);

// Writes the whole answer in one call. Returning false makes httplib drop the connection, which is
// how every cut-short or mislabelled body ends.
bool WriteBody(const Body& body, ByteRange part, std::uint64_t announced, const Misbehaviour& how, bool unsized,
               StopSignal& stop, httplib::DataSink& sink)
{
    // The nearest limit ends the writing. With 1000 bytes, a stall after 600 and a reset after
    // 400, 400 bytes go out, then the stall branch below still waits before the drop.
    auto cut = part.count;
    if (how.stallAfter) {
        cut = std::min(cut, *how.stallAfter);
    }
    if (how.resetAfter) {
        cut = std::min(cut, *how.resetAfter);
    }
    const auto start = Clock::now();
    std::uint64_t sent = 0;
    while (sent < cut) {
        auto n = std::min<std::uint64_t>(kWriteChunk, cut - sent);
        if (how.bytesPerSecond) {
            const auto perSecond = std::max<std::uint64_t>(*how.bytesPerSecond, 1);
            // Paced bodies go out in tenths of a second: at 50,000 bytes a second, 5,000 per
            // write, with byte 25,000 due at 0.5 s. Due times count from the start, so late writes
            // do not add up. The minimum of 1 keeps the loop advancing.
            n = std::min(n, std::max<std::uint64_t>(perSecond / 10, 1));
            const auto due = start + std::chrono::duration_cast<Clock::duration>(
                                         std::chrono::duration<double>(double(sent) / double(perSecond)));
            if (stop.waitUntil(due)) {
                return false;
            }
        } else if (stop.stopping()) {
            return false;
        }
        if (!sink.write(body.At(part.first + sent), std::size_t(n))) {
            return false;
        }
        sent += n;
    }
    // A limit at or past the end of the part changes nothing, as the comparison is strict.
    if (how.stallAfter && *how.stallAfter < part.count) {
        stop.waitUntil(Clock::now() + kLongestStall);
        return false;
    }
    if (how.resetAfter && *how.resetAfter < part.count) {
        return false;
    }
    if (unsized) {
        // Without an announced length, httplib learns from done() that the body is complete.
        sink.done();
        return true;
    }
    // A claimed length of 1000 over a 600-byte part ends here as false, so the connection drops
    // instead of being reused with 400 bytes owed.
    return sent == announced;
}

}  // namespace

void Misbehaviours::set(const std::string& path, Misbehaviour how)
{
    std::lock_guard lock(mutex_);
    // A second call for the same path replaces the earlier fault entirely; fields are not merged.
    byPath_.insert_or_assign(path, std::move(how));
}

void Misbehaviours::clear(const std::string& path)
{
    std::lock_guard lock(mutex_);
    byPath_.erase(path);
}

Misbehaviour Misbehaviours::forRequest(const httplib::Request& req) const
{
    std::lock_guard lock(mutex_);
    for (const auto& key : {req.target, req.path}) {
        if (const auto found = byPath_.find(key); found != byPath_.end()) {
            // Returned as a copy, so a later set() or clear() does not alter an answer already
            // under way.
            return found->second;
        }
    }
    return {};
}

bool AnswerBeforeBody(const Misbehaviour& how, httplib::Response& res, StopSignal& stop)
{
    if (how.stallBeforeHeaders) {
        // The headers go out only after the handler returns, so blocking here keeps even the
        // status line back.
        stop.waitUntil(Clock::now() + kLongestStall);
        res.status = 503;
        // Announce a byte that never comes, so whatever still listens sees the connection drop.
        res.set_content_provider(1, "text/plain", [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
        return true;
    }
    if (how.redirectTo) {
        res.status = 302;
        res.set_header("Location", *how.redirectTo);
        SendBody(res, Body::Text("", "text/plain"), {0, 0}, how, stop);
        return true;
    }
    if (how.status) {
        res.status = *how.status;
        const auto text = "Status " + std::to_string(*how.status) + " on request\n";
        SendBody(res, Body::Text(text, "text/plain"), {0, text.size()}, how, stop);
        return true;
    }
    return false;
}

void SendBody(httplib::Response& res, Body body, ByteRange part, const Misbehaviour& how, StopSignal& stop)
{
    const auto announced = how.claimedLength.value_or(part.count);
    const bool unsized = how.noContentLength || how.closeDelimited;
    // Everything but the stop signal is captured by value because the provider outlives this call;
    // copying a stored text body copies only its shared pointer.
    auto writer = [&stop, body, part, announced, how, unsized](httplib::DataSink& sink) {
        return WriteBody(body, part, announced, how, unsized, stop, sink);
    };
    if (how.noContentLength) {
        res.set_chunked_content_provider(body.contentType,
                                         [writer](std::size_t, httplib::DataSink& sink) { return writer(sink); });
    } else if (how.closeDelimited) {
        res.set_content_provider(body.contentType,
                                 [writer](std::size_t, httplib::DataSink& sink) { return writer(sink); });
    } else if (announced > 0) {
        res.set_content_provider(std::size_t(announced), body.contentType,
                                 [writer](std::size_t, std::size_t, httplib::DataSink& sink) { return writer(sink); });
    } else {
        // httplib leaves out the length of an empty provided body, so it is given here.
        res.set_header("Content-Length", "0");
        res.set_header("Content-Type", body.contentType);
        if (part.count > 0) {
            res.set_content_provider(0, body.contentType, [writer](std::size_t, std::size_t, httplib::DataSink& sink) {
                return writer(sink);
            });
        }
    }
}

}  // namespace nuv::tools::detail
