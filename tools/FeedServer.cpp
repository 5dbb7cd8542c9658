// SPDX-License-Identifier: GPL-3.0-or-later

#include "FeedServer.h"

#include "Misbehaviours.h"
#include "RangeServing.h"
#include "StopSignal.h"
#include "TlsServer.h"

#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace nuv::tools {
namespace {

using detail::Body;
using detail::Clock;

// Stalled answers hold a worker each until the server stops, so allow plenty of them.
constexpr std::size_t kWorkers = 32;
// Find matches request paths against this and feedUrl appends it, so the address handed out is the
// one served.
const std::string kFeedPath = "/rss/1.xml";

// Works on ASCII alone, whatever the locale: 'R' becomes 'r', and bytes outside A to Z pass
// through unchanged.
char AsciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

}  // namespace

// A worker takes each request through Answer, which records it, looks up its misbehaviour, and
// lets the fault routes or AnswerBeforeBody settle it before Find picks a body and ServeRanges
// sends it. The episodes and the scheme do not change after construction, so handlers read them
// without the mutex.
struct FeedServer::Impl {
    std::vector<SampleEpisode> episodes;
    std::unique_ptr<httplib::Server> server;
    const std::string scheme;
    std::thread listener;
    // Written by start before the listener thread exists, so handlers can read it without the
    // mutex.
    int port = 0;
    detail::StopSignal stopSignal;
    detail::Misbehaviours misbehaviours;
    FaultRoutes faults;  // each of these three guards itself

    mutable std::mutex mutex;  // guards everything below; handlers run on the server's workers
    // Keyed by path without the query. Find looks here first, so an entry can stand in for the
    // feed or a tone.
    std::map<std::string, Body> bodies;
    // Made on first request, by episode id. An entry is a null pointer while its first maker is
    // still at work.
    std::map<int, std::shared_ptr<const std::string>> tones;
    std::deque<RecordedRequest> requests;  // the most recent kRequestsKept

    Impl(std::vector<SampleEpisode> list, const std::optional<TlsFiles>& tls)
        : episodes(std::move(list)), server(detail::NewServer(tls)), scheme(tls ? "https" : "http")
    {
        // httplib asks for a pool when it begins to listen and deletes it afterwards, so each run
        // needs a new one.
        server->new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
        // httplib's default also sets SO_REUSEPORT, which would let a second server share a busy port silently.
        server->set_socket_options([](socket_t sock) {
            const int on = 1;
            // Lets a restarted server bind its old port while earlier connections are still in
            // TIME_WAIT.
            setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        });
        server->set_keep_alive_timeout(1);  // stopping waits for idle kept-alive connections this long
        // One catch-all pattern leaves the routing to Find. httplib sends HEAD requests through
        // Get handlers too.
        server->Get(".*", [this](const httplib::Request& req, httplib::Response& res) { Answer(req, res); });
    }

    std::string BaseUrl() const { return scheme + "://127.0.0.1:" + std::to_string(port); }

    // Builds the copy before taking the mutex, which then covers just the push and the trim.
    void Record(const httplib::Request& req)
    {
        RecordedRequest record{req.method, req.target, {}};
        for (const auto& [name, value] : req.headers) {
            // httplib files the peer's addresses among the headers; the client never sent them.
            if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT") {
                continue;
            }
            // Header names are case-insensitive in HTTP, so one spelling lets "range" be found
            // however the client wrote it.
            std::string lower = name;
            std::transform(lower.begin(), lower.end(), lower.begin(), AsciiLower);
            record.headers.emplace(std::move(lower), value);
        }
        std::lock_guard lock(mutex);
        requests.push_back(std::move(record));
        // Each call adds one request, so dropping one is enough to keep the limit.
        if (requests.size() > kRequestsKept) {
            requests.pop_front();
        }
    }

    // A path whose number does not parse falls through to an empty result, which Answer turns into
    // a 404.
    std::optional<Body> Find(const std::string& path)
    {
        {
            // The inner block releases the mutex before Tone locks it again below; a std::mutex
            // must not be locked twice by one thread.
            std::lock_guard lock(mutex);
            if (const auto found = bodies.find(path); found != bodies.end()) {
                return found->second;
            }
        }
        if (path == kFeedPath) {
            // Built afresh for each request, so its links carry the port bound now.
            return Body::Text(feedXml(episodes, BaseUrl()), "application/rss+xml");
        }
        if (path.rfind("/bytes/", 0) == 0) {
            if (const auto size = detail::ParseNumber(path.substr(7))) {
                // With no text, Body::At reads the generated pattern, so even a huge size takes no
                // memory for the body.
                return Body{nullptr, *size, "application/octet-stream"};
            }
        }
        // The prefix is 7 characters and the suffix 4, hence 11. "/audio/12.wav" has 13, so 2 are
        // left for the id "12"; "/audio/.wav" has just 11 and is refused.
        if (path.rfind("/audio/", 0) == 0 && path.size() > 11 && path.ends_with(".wav")) {
            if (const auto id = detail::ParseNumber(path.substr(7, path.size() - 11))) {
                // Clamped because a plain cast could wrap onto a real id: 4294967297 would turn
                // into 1.
                return Tone(int(std::min<std::uint64_t>(*id, INT32_MAX)));
            }
        }
        return std::nullopt;
    }

    // Synthesises with the mutex released, since Record and Find need it for other requests. Two
    // workers may both make the same tone; the first one stored is kept and the other is dropped.
    std::optional<Body> Tone(int id)
    {
        const auto episode = std::find_if(episodes.begin(), episodes.end(), [id](const auto& e) { return e.id == id; });
        if (episode == episodes.end()) {
            return std::nullopt;
        }
        std::unique_lock lock(mutex);
        // This reference stays good while the mutex is released, because std::map does not move
        // its nodes and no code here erases a tone.
        auto& wav = tones[id];
        if (!wav) {
            lock.unlock();
            auto made = std::make_shared<const std::string>(toneWav(episode->seconds, episode->sampleRate));
            lock.lock();
            if (!wav) {
                wav = std::move(made);
            }
        }
        return Body{wav, wav->size(), "audio/wav"};
    }

    void Answer(const httplib::Request& req, httplib::Response& res)
    {
        // Comes first so that requests which stall or fail are listed too, with the headers as
        // they came, before Accept-Encoding is removed.
        Record(req);
        const auto how = misbehaviours.forRequest(req);
        // Ranges and compression are decided here, not by httplib, whose range code cannot be told to stay out.
        auto& raw = const_cast<httplib::Request&>(req);
        // The Range header itself stays in place, because ServeRanges parses it.
        raw.ranges.clear();
        raw.headers.erase("Accept-Encoding");
        if (faults.answer(req, res) || detail::AnswerBeforeBody(how, res, stopSignal)) {
            return;
        }
        const auto body = Find(req.path);
        if (!body) {
            res.status = 404;
            // The text is 10 bytes with its newline. A misbehaviour set for an unknown path still
            // shapes this answer.
            detail::SendBody(res, Body::Text("Not Found\n", "text/plain"), {0, 10}, how, stopSignal);
            return;
        }
        detail::ServeRanges(req, res, *body, how, stopSignal);
    }
};

FeedServer::FeedServer(std::vector<SampleEpisode> episodes, std::optional<TlsFiles> tls)
    : impl_(std::make_unique<Impl>(std::move(episodes), tls))
{
}

// The listener must be joined before impl_ goes, as destroying a joinable std::thread ends the
// program.
FeedServer::~FeedServer()
{
    stop();
}

// Port 0 lets the system choose one. Throws std::logic_error when already running and
// std::runtime_error when the port cannot be bound or the accept loop does not begin within the
// deadline.
void FeedServer::start(int port)
{
    if (impl_->listener.joinable()) {
        throw std::logic_error("the feed server is already running");
    }
    auto& server = *impl_->server;
    // The two httplib calls report differently, one with a port and one with a bool; both are
    // folded into the bound port or -1.
    const int bound =
        port == 0 ? server.bind_to_any_port("127.0.0.1") : (server.bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound <= 0) {
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno));
    }
    // The port and the rearmed signal must be in place before the thread starts, since the first
    // request may read both.
    impl_->port = bound;
    impl_->stopSignal.rearm();
    impl_->listener = std::thread([&server] { server.listen_after_bind(); });
    // stop() before the accept loop has begun would be missed, so Start returns only once it runs.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!server.is_running() && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!server.is_running()) {
        stop();
        throw std::runtime_error("the feed server on 127.0.0.1:" + std::to_string(bound) + " did not start");
    }
}

// The signal goes first: it wakes stalled and paced answers, whose workers httplib waits for
// before the listener can be joined. Without a listener this just sets the signal, which start
// rearms.
void FeedServer::stop()
{
    impl_->stopSignal.stop();
    if (impl_->listener.joinable()) {
        impl_->server->stop();
        impl_->listener.join();
    }
}

// Zero before the first start; after stop it still gives the last port bound.
int FeedServer::port() const
{
    return impl_->port;
}

std::string FeedServer::baseUrl() const
{
    return impl_->BaseUrl();
}

std::string FeedServer::feedUrl() const
{
    return baseUrl() + kFeedPath;
}

// Replaces an earlier body at this path. An answer already under way keeps the old text, because
// its Body shares ownership of it.
void FeedServer::setBody(const std::string& path, std::string body, std::string contentType)
{
    std::lock_guard lock(impl_->mutex);
    impl_->bodies.insert_or_assign(path, Body::Text(std::move(body), std::move(contentType)));
}

void FeedServer::misbehave(const std::string& path, Misbehaviour how)
{
    impl_->misbehaviours.set(path, std::move(how));
}

void FeedServer::behave(const std::string& path)
{
    impl_->misbehaviours.clear(path);
}

// The reference points into impl_, so it must not outlive this server.
FaultRoutes& FeedServer::faults()
{
    return impl_->faults;
}

// Returns a copy, oldest first, so the caller can read it while new requests arrive.
std::vector<RecordedRequest> FeedServer::requests() const
{
    std::lock_guard lock(impl_->mutex);
    return {impl_->requests.begin(), impl_->requests.end()};
}

void FeedServer::clearRequests()
{
    std::lock_guard lock(impl_->mutex);
    impl_->requests.clear();
}

}  // namespace nuv::tools
