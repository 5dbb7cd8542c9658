// SPDX-License-Identifier: GPL-3.0-or-later

#include "FeedServer.h"

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <numbers>
#include <stdexcept>
#include <thread>

namespace nuv::tools {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kChunk = 512 * 1024;
// A prime period, so that a body read from the wrong offset almost never matches by accident.
constexpr std::uint64_t kPatternPeriod = 65521;
constexpr auto kLongestStall = std::chrono::minutes(5);
// Stalled answers hold a worker each until the server stops, so allow plenty of them.
constexpr std::size_t kWorkers = 32;
const std::string kFeedPath = "/rss/1.xml";

// The /bytes pattern, repeated far enough that any chunk can be sent straight out of it without copying.
const std::vector<char>& PatternRun()
{
    static const std::vector<char> run = [] {
        std::vector<char> bytes(kPatternPeriod + kChunk);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = FeedServer::byteAt(i);
        }
        return bytes;
    }();
    return run;
}

// A body is either a stored text or the generated /bytes pattern.
struct Body {
    std::shared_ptr<const std::string> text;
    std::uint64_t size = 0;
    std::string contentType;

    static Body Text(std::string content, std::string type)
    {
        auto text = std::make_shared<const std::string>(std::move(content));
        return Body{text, text->size(), std::move(type)};
    }
    const char* At(std::uint64_t offset) const
    {
        return text ? text->data() + offset : PatternRun().data() + offset % kPatternPeriod;
    }
};

struct ByteRange {
    std::uint64_t first;
    std::uint64_t count;
};

// A plain range check: the request's bytes may be anything, and <cctype> is undefined for negative chars.
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

char AsciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

std::optional<std::uint64_t> ParseNumber(const std::string& text)
{
    if (text.empty() || text.size() > 19 || !std::all_of(text.begin(), text.end(), IsDigit)) {
        return std::nullopt;
    }
    return std::stoull(text);
}

// Only a single "bytes=a-b" or "bytes=a-" is honoured; anything else is answered in full, as servers may.
std::optional<std::pair<std::uint64_t, std::optional<std::uint64_t>>> ParseRange(const std::string& header)
{
    const std::string prefix = "bytes=";
    if (header.rfind(prefix, 0) != 0 || header.find(',') != std::string::npos) {
        return std::nullopt;
    }
    const auto range = header.substr(prefix.size());
    const auto dash = range.find('-');
    if (dash == std::string::npos) {
        return std::nullopt;
    }
    const auto first = ParseNumber(range.substr(0, dash));
    const auto lastText = range.substr(dash + 1);
    const auto last = ParseNumber(lastText);
    if (!first || (!lastText.empty() && (!last || *last < *first))) {
        return std::nullopt;
    }
    return std::make_pair(*first, last);
}

std::string XmlEscaped(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Episode n came out n days after the podcast began, at noon UTC.
std::string PubDate(int id)
{
    using namespace std::chrono;
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const sys_days day = sys_days{year{2024} / March / 1} + days{id};
    const year_month_day date{day};
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02u %s %d 12:00:00 +0000", kDays[weekday{day}.c_encoding()],
                  unsigned{date.day()}, kMonths[unsigned{date.month()} - 1], int{date.year()});
    return text;
}

std::uint64_t WavSize(int seconds, int sampleRate)
{
    return 44 + std::uint64_t(std::max(seconds, 0)) * std::uint64_t(std::max(sampleRate, 1)) * 2;
}

void PutLittleEndian(std::string& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xff);
    }
}

std::string WavHeader(std::uint32_t dataSize, std::uint32_t sampleRate)
{
    std::string h = "RIFF";
    PutLittleEndian(h, 36 + dataSize, 4);
    h += "WAVEfmt ";
    PutLittleEndian(h, 16, 4);  // size of the fmt chunk
    PutLittleEndian(h, 1, 2);   // PCM
    PutLittleEndian(h, 1, 2);   // mono
    PutLittleEndian(h, sampleRate, 4);
    PutLittleEndian(h, sampleRate * 2, 4);  // bytes per second
    PutLittleEndian(h, 2, 2);               // bytes per frame
    PutLittleEndian(h, 16, 2);              // bits per sample
    h += "data";
    PutLittleEndian(h, dataSize, 4);
    return h;
}

// A slow arpeggio over a pentatonic scale, each note faded in and out so nothing clicks.
double ToneSample(double t, double rootHz)
{
    static constexpr double kScale[] = {1.0, 9.0 / 8, 5.0 / 4, 3.0 / 2, 5.0 / 3, 2.0, 5.0 / 3, 3.0 / 2};
    constexpr double kNoteSeconds = 0.5;
    const auto note = static_cast<std::size_t>(t / kNoteSeconds);
    const double inNote = t - double(note) * kNoteSeconds;
    const double hz = rootHz * kScale[note % std::size(kScale)];
    const double envelope = std::min({1.0, inNote / 0.02, (kNoteSeconds - inNote) / 0.08});
    const double phase = 2 * std::numbers::pi * hz * t;
    return 0.3 * envelope * (std::sin(phase) + 0.2 * std::sin(2 * phase)) / 1.2;
}

// httplib's https server, or its plain one.
std::unique_ptr<httplib::Server> NewServer(const std::optional<TlsFiles>& tls)
{
    if (!tls) {
        return std::make_unique<httplib::Server>();
    }
    auto server = std::make_unique<httplib::SSLServer>(tls->certificate.c_str(), tls->privateKey.c_str());
    if (!server->is_valid()) {
        throw std::runtime_error("cannot use the certificate " + tls->certificate + " with the key " + tls->privateKey);
    }
    return server;
}

}  // namespace

struct FeedServer::Impl {
    std::vector<SampleEpisode> episodes;
    std::unique_ptr<httplib::Server> server;
    const std::string scheme;
    std::thread listener;
    int port = 0;

    mutable std::mutex mutex;  // guards everything below; handlers run on the server's workers
    std::condition_variable stopSignal;
    bool stopping = false;
    std::map<std::string, Body> bodies;
    std::map<std::string, Misbehaviour> misbehaviours;
    std::map<int, std::shared_ptr<const std::string>> tones;
    std::deque<RecordedRequest> requests;  // the most recent kRequestsKept
    FaultRoutes faults;                    // guarded by its own lock

    Impl(std::vector<SampleEpisode> list, const std::optional<TlsFiles>& tls)
        : episodes(std::move(list)), server(NewServer(tls)), scheme(tls ? "https" : "http")
    {
        server->new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
        // httplib's default also sets SO_REUSEPORT, which would let a second server share a busy port silently.
        server->set_socket_options([](socket_t sock) {
            const int on = 1;
            setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        });
        server->set_keep_alive_timeout(1);  // stopping waits for idle kept-alive connections this long
        server->Get(".*", [this](const httplib::Request& req, httplib::Response& res) { Answer(req, res); });
    }

    std::string BaseUrl() const { return scheme + "://127.0.0.1:" + std::to_string(port); }

    // Waits until the server stops or `deadline`; true when it stopped.
    bool WaitForStop(Clock::time_point deadline)
    {
        std::unique_lock lock(mutex);
        return stopSignal.wait_until(lock, deadline, [this] { return stopping; });
    }
    bool Stopping() const
    {
        std::lock_guard lock(mutex);
        return stopping;
    }

    void Record(const httplib::Request& req)
    {
        RecordedRequest record{req.method, req.target, {}};
        for (const auto& [name, value] : req.headers) {
            // httplib files the peer's addresses among the headers; the client never sent them.
            if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT") {
                continue;
            }
            std::string lower = name;
            std::transform(lower.begin(), lower.end(), lower.begin(), AsciiLower);
            record.headers.emplace(std::move(lower), value);
        }
        std::lock_guard lock(mutex);
        requests.push_back(std::move(record));
        if (requests.size() > kRequestsKept) {
            requests.pop_front();
        }
    }

    Misbehaviour MisbehaviourFor(const httplib::Request& req) const
    {
        std::lock_guard lock(mutex);
        for (const auto& key : {req.target, req.path}) {
            if (const auto found = misbehaviours.find(key); found != misbehaviours.end()) {
                return found->second;
            }
        }
        return {};
    }

    std::optional<Body> Find(const std::string& path)
    {
        {
            std::lock_guard lock(mutex);
            if (const auto found = bodies.find(path); found != bodies.end()) {
                return found->second;
            }
        }
        if (path == kFeedPath) {
            return Body::Text(feedXml(episodes, BaseUrl()), "application/rss+xml");
        }
        if (path.rfind("/bytes/", 0) == 0) {
            if (const auto size = ParseNumber(path.substr(7))) {
                return Body{nullptr, *size, "application/octet-stream"};
            }
        }
        if (path.rfind("/audio/", 0) == 0 && path.size() > 11 && path.ends_with(".wav")) {
            if (const auto id = ParseNumber(path.substr(7, path.size() - 11))) {
                return Tone(int(std::min<std::uint64_t>(*id, INT32_MAX)));
            }
        }
        return std::nullopt;
    }

    std::optional<Body> Tone(int id)
    {
        const auto episode = std::find_if(episodes.begin(), episodes.end(), [id](const auto& e) { return e.id == id; });
        if (episode == episodes.end()) {
            return std::nullopt;
        }
        std::unique_lock lock(mutex);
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
        Record(req);
        const auto how = MisbehaviourFor(req);
        // Ranges and compression are decided here, not by httplib, whose range code cannot be told to stay out.
        auto& raw = const_cast<httplib::Request&>(req);
        raw.ranges.clear();
        raw.headers.erase("Accept-Encoding");
        if (faults.answer(req, res)) {
            return;
        }

        if (how.stallBeforeHeaders) {
            WaitForStop(Clock::now() + kLongestStall);
            res.status = 503;
            // Announce a byte that never comes, so whatever still listens sees the connection drop.
            res.set_content_provider(1, "text/plain",
                                     [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
            return;
        }
        if (how.redirectTo) {
            res.status = 302;
            res.set_header("Location", *how.redirectTo);
            Send(res, Body::Text("", "text/plain"), {0, 0}, how);
            return;
        }
        if (how.status) {
            res.status = *how.status;
            const auto text = "Status " + std::to_string(*how.status) + " on request\n";
            Send(res, Body::Text(text, "text/plain"), {0, text.size()}, how);
            return;
        }
        const auto body = Find(req.path);
        if (!body) {
            res.status = 404;
            Send(res, Body::Text("Not Found\n", "text/plain"), {0, 10}, how);
            return;
        }
        if (!how.noRanges)
            res.set_header("Accept-Ranges", "bytes");
        const auto range = how.noRanges ? std::nullopt : ParseRange(req.get_header_value("Range"));
        if (!range) {
            res.status = 200;
            Send(res, *body, {0, body->size}, how);
        } else if (range->first >= body->size) {
            res.status = 416;
            res.set_header("Content-Range", "bytes */" + std::to_string(body->size));
            Send(res, Body::Text("", "text/plain"), {0, 0}, how);
        } else {
            const auto last = std::min(range->second.value_or(body->size - 1), body->size - 1);
            res.status = 206;
            res.set_header("Content-Range", "bytes " + std::to_string(range->first) + "-" + std::to_string(last) + "/" +
                                                std::to_string(body->size));
            Send(res, *body, {range->first, last - range->first + 1}, how);
        }
    }

    void Send(httplib::Response& res, Body body, ByteRange part, const Misbehaviour& how)
    {
        const auto announced = how.claimedLength.value_or(part.count);
        const bool chunked = how.noContentLength;
        auto writer = [this, body, part, announced, how, chunked](httplib::DataSink& sink) {
            return WriteBody(body, part, announced, how, chunked, sink);
        };
        if (chunked) {
            res.set_chunked_content_provider(body.contentType,
                                             [writer](std::size_t, httplib::DataSink& sink) { return writer(sink); });
        } else if (announced > 0) {
            res.set_content_provider(
                std::size_t(announced), body.contentType,
                [writer](std::size_t, std::size_t, httplib::DataSink& sink) { return writer(sink); });
        } else {
            // httplib leaves out the length of an empty provided body, so it is given here.
            res.set_header("Content-Length", "0");
            res.set_header("Content-Type", body.contentType);
            if (part.count > 0) {
                res.set_content_provider(
                    0, body.contentType,
                    [writer](std::size_t, std::size_t, httplib::DataSink& sink) { return writer(sink); });
            }
        }
    }

    // Writes the whole answer in one call. Returning false makes httplib drop the connection, which is
    // how every cut-short or mislabelled body ends.
    bool WriteBody(const Body& body, ByteRange part, std::uint64_t announced, const Misbehaviour& how, bool chunked,
                   httplib::DataSink& sink)
    {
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
            auto n = std::min<std::uint64_t>(kChunk, cut - sent);
            if (how.bytesPerSecond) {
                const auto perSecond = std::max<std::uint64_t>(*how.bytesPerSecond, 1);
                n = std::min(n, std::max<std::uint64_t>(perSecond / 10, 1));
                const auto due = start + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(double(sent) / double(perSecond)));
                if (WaitForStop(due)) {
                    return false;
                }
            } else if (Stopping()) {
                return false;
            }
            if (!sink.write(body.At(part.first + sent), std::size_t(n))) {
                return false;
            }
            sent += n;
        }
        if (how.stallAfter && *how.stallAfter < part.count) {
            WaitForStop(Clock::now() + kLongestStall);
            return false;
        }
        if (how.resetAfter && *how.resetAfter < part.count) {
            return false;
        }
        if (chunked) {
            sink.done();
            return true;
        }
        return sent == announced;
    }
};

FeedServer::FeedServer(std::vector<SampleEpisode> episodes, std::optional<TlsFiles> tls)
    : impl_(std::make_unique<Impl>(std::move(episodes), tls))
{
}

FeedServer::~FeedServer()
{
    stop();
}

void FeedServer::start(int port)
{
    if (impl_->listener.joinable()) {
        throw std::logic_error("the feed server is already running");
    }
    auto& server = *impl_->server;
    const int bound =
        port == 0 ? server.bind_to_any_port("127.0.0.1") : (server.bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound <= 0) {
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno));
    }
    impl_->port = bound;
    {
        // A server stopped before is started again: its answers must not see the old stop.
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = false;
    }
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

void FeedServer::stop()
{
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->stopSignal.notify_all();
    if (impl_->listener.joinable()) {
        impl_->server->stop();
        impl_->listener.join();
    }
}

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

void FeedServer::setBody(const std::string& path, std::string body, std::string contentType)
{
    std::lock_guard lock(impl_->mutex);
    impl_->bodies.insert_or_assign(path, Body::Text(std::move(body), std::move(contentType)));
}

void FeedServer::misbehave(const std::string& path, Misbehaviour how)
{
    std::lock_guard lock(impl_->mutex);
    impl_->misbehaviours.insert_or_assign(path, std::move(how));
}

void FeedServer::behave(const std::string& path)
{
    std::lock_guard lock(impl_->mutex);
    impl_->misbehaviours.erase(path);
}

FaultRoutes& FeedServer::faults()
{
    return impl_->faults;
}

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

std::vector<SampleEpisode> FeedServer::defaultEpisodes()
{
    constexpr int kRate = 22050;
    return {
        {"Episode 1: Welcome to NUV", 1, 20, kRate},
        {"Episode 2: Listening on the Go", 2, 45, kRate},
        {"Episode 3: Downloads & Other Stories", 3, 75, kRate},
        {"Episode 4: Seeking \"Just the Right\" Moment", 4, 120, kRate},
        {"Episode 5: The Long Goodbye", 5, 180, kRate},
    };
}

std::string FeedServer::feedXml(const std::vector<SampleEpisode>& episodes, const std::string& baseUrl)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\">\n<channel>\n";
    xml += "  <title>NUV Sample Podcast</title>\n";
    xml += "  <link>" + XmlEscaped(baseUrl + "/") + "</link>\n";
    xml += "  <description>Short generated tones for trying out NUV.</description>\n";
    for (const auto& episode : episodes) {
        const auto url = baseUrl + "/audio/" + std::to_string(episode.id) + ".wav";
        xml += "  <item>\n";
        xml += "    <title>" + XmlEscaped(episode.title) + "</title>\n";
        xml += "    <enclosure url=\"" + XmlEscaped(url) + "\" length=\"" +
               std::to_string(WavSize(episode.seconds, episode.sampleRate)) + "\" type=\"audio/wav\"/>\n";
        xml += "    <guid isPermaLink=\"false\">nuv-sample-" + std::to_string(episode.id) + "</guid>\n";
        xml += "    <pubDate>" + PubDate(episode.id) + "</pubDate>\n";
        xml += "  </item>\n";
    }
    xml += "</channel>\n</rss>\n";
    return xml;
}

std::string FeedServer::toneWav(int seconds, int sampleRate)
{
    sampleRate = std::max(sampleRate, 1);
    const auto frames = std::size_t(std::max(seconds, 0)) * std::size_t(sampleRate);
    // Episodes of different lengths get different keys, from A3 up the chromatic scale.
    const double rootHz = 220.0 * std::pow(2.0, double(std::max(seconds, 0) % 12) / 12.0);
    std::string wav = WavHeader(std::uint32_t(frames * 2), std::uint32_t(sampleRate));
    wav.reserve(wav.size() + frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const auto sample = static_cast<std::int16_t>(std::lround(32767 * ToneSample(double(i) / sampleRate, rootHz)));
        PutLittleEndian(wav, std::uint16_t(sample), 2);
    }
    return wav;
}

char FeedServer::byteAt(std::uint64_t i)
{
    const auto k = static_cast<std::uint32_t>(i % kPatternPeriod);
    return static_cast<char>((k * 2654435761u) >> 24);
}

RefusingPort::RefusingPort(int port) : socket_(::socket(AF_INET, SOCK_STREAM, 0))
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(std::uint16_t(port));
    socklen_t length = sizeof address;
    if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        const int error = errno;
        // The destructor does not run for a constructor that throws.
        close();
        throw std::runtime_error("cannot bind loopback port " + std::to_string(port) + ": " + std::strerror(error));
    }
    port_ = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort()
{
    close();
}

void RefusingPort::close()
{
    if (socket_ >= 0) {
        ::close(socket_);
        socket_ = -1;
    }
}

int RefusingPort::port() const
{
    return port_;
}

std::string RefusingPort::baseUrl() const
{
    return "http://127.0.0.1:" + std::to_string(port_);
}

}  // namespace nuv::tools
