// SPDX-License-Identifier: GPL-3.0-or-later

#include "tools/FeedServer.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nuv::tools {
namespace {

// Runs a FeedServer on a real socket and checks its answers with libcurl. Fetch performs one
// transfer and gathers the result, status, headers and body into a Reply; given a handle it reuses
// that handle's connection, otherwise it makes a fresh one. Expected bodies are computed from
// FeedServer's own byteAt and toneWav, so the tests compare whole contents. Most tests get a newly
// started server from the fixture, while those about stalling, busy ports and restarting manage
// its lifetime themselves.
struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

struct Reply {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string headers;  // lower-cased, as received
    std::string body;

    // Finds a header by its lower-case name, anchored to the start of a line so that one name
    // cannot match the tail of another. Gives nothing when the header is absent, which differs
    // from a header with an empty value.
    std::optional<std::string> Header(const std::string& name) const
    {
        const auto at = headers.find("\n" + name + ": ");
        if (at == std::string::npos) {
            return std::nullopt;
        }
        // Skips the newline, the colon and the space around the name. For "\nlocation:
        // /bytes/10\r" found at 0, the value starts at 0 + 8 + 3 = 11 and runs up to the carriage
        // return.
        const auto start = at + name.size() + 3;
        return headers.substr(start, headers.find('\r', start) - start);
    }
};

// What a transfer may vary. An empty range sends no Range header, and the default is a plain GET.
struct Request {
    bool head = false;
    std::string range{};
    std::vector<std::string> headers{};
    // Set once the first body bytes arrive, so a test can act while the answer is under way.
    std::atomic<bool>* bodyStarted = nullptr;
};

// Receives the body in pieces, so it appends. libcurl treats a return value other than the number
// of bytes offered as an error and aborts the transfer.
size_t KeepBody(char* data, size_t size, size_t count, void* user)
{
    auto* reply = static_cast<std::pair<Reply*, const Request*>*>(user);
    reply->first->body.append(data, size * count);
    if (reply->second->bodyStarted) {
        *reply->second->bodyStarted = true;
    }
    return size * count;
}

// Called once per header line. Only the name is lower-cased, up to the first colon; the value
// keeps its case.
size_t KeepHeader(char* data, size_t size, size_t count, void* user)
{
    std::string line(data, size * count);
    const auto colon = line.find(':');
    // A line without a colon, such as the status line, stays as it is. Without the npos test the
    // loop would run past the end of the line, as npos is larger than any index.
    for (size_t i = 0; i < colon && colon != std::string::npos; ++i) {
        line[i] = char(std::tolower(static_cast<unsigned char>(line[i])));
    }
    static_cast<Reply*>(user)->headers += line;
    return size * count;
}

// One transfer on `curl`, which keeps its connection for the next one.
Reply Fetch(CURL* curl, const std::string& url, const Request& request = {})
{
    Reply reply;
    // Reply::Header looks for a newline before the name, so this lets even the first line received
    // match.
    reply.headers = "\n";
    std::pair<Reply*, const Request*> sink{&reply, &request};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Options stay set on a reused handle, so each one is given again for every transfer;
    // otherwise a GET after a HEAD would still ask for no body.
    curl_easy_setopt(curl, CURLOPT_NOBODY, request.head ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_HTTPGET, request.head ? 0L : 1L);
    // A null range clears the one left by the previous transfer on this handle.
    curl_easy_setopt(curl, CURLOPT_RANGE, request.range.empty() ? nullptr : request.range.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, KeepBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, KeepHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply);
    // An upper bound in seconds, so a server that stops answering gives CURLE_OPERATION_TIMEDOUT
    // rather than a hung test.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    curl_slist* headers = nullptr;
    for (const auto& header : request.headers) {
        headers = curl_slist_append(headers, header.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    reply.code = curl_easy_perform(curl);
    // The status stays 0 when the transfer ended before any response arrived.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    // The handle keeps a pointer to the list, not a copy, so it must let go of the list before
    // that is freed.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);
    return reply;
}

Reply Fetch(const std::string& url, const Request& request = {})
{
    CurlHandle curl(curl_easy_init());
    return Fetch(curl.get(), url, request);
}

// The body expected from /bytes/ for `count` bytes starting at offset `from`, which also serves
// for ranges that begin in the middle.
std::string Pattern(std::uint64_t from, std::uint64_t count)
{
    std::string bytes(count, '\0');
    for (std::uint64_t i = 0; i < count; ++i) {
        bytes[i] = FeedServer::byteAt(from + i);
    }
    return bytes;
}

// Reads a number of `width` bytes, at most 4, starting from its highest byte. The bytes 22 56 in
// hex give 0x56 << 8 | 0x22 = 0x5622, which is 22050.
std::uint32_t LittleEndian(const std::string& bytes, size_t at, int width)
{
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i) {
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

// Counts this process's open descriptors through Linux's /proc. The descriptor used to read the
// directory is counted too, but equally in each call, so two counts can be compared.
std::size_t OpenFileCount()
{
    const std::filesystem::directory_iterator fds("/proc/self/fd");
    return std::size_t(std::distance(begin(fds), end(fds)));
}

// The titles hold characters that XML must escape, and the ids 3 and 7 are neither consecutive nor
// equal to the positions, so confusing an id with an index shows up.
const std::vector<SampleEpisode> kEpisodes = {{"Tea & <Biscuits>", 3, 2}, {"Second \"one\"", 7, 1}};

// Each test gets a server of its own, so misbehaviour set up and requests recorded in one test do
// not reach the next.
class FeedServerTest : public ::testing::Test {
protected:
    void SetUp() override { server.start(); }
    FeedServer server{kEpisodes};
};

TEST_F(FeedServerTest, FeedListsEveryEpisodeWithAnEnclosureThatServesItsTone)
{
    const auto feed = Fetch(server.feedUrl());
    ASSERT_EQ(feed.code, CURLE_OK);
    EXPECT_EQ(feed.status, 200);
    // Searching backwards from position 0 can only match at the very start, which makes this a
    // test for a prefix.
    EXPECT_EQ(feed.body.rfind("<?xml", 0), 0u);
    EXPECT_NE(feed.body.find("<rss version=\"2.0\">\n<channel>"), std::string::npos);
    EXPECT_NE(feed.body.find("<title>Tea &amp; &lt;Biscuits&gt;</title>"), std::string::npos);
    EXPECT_NE(feed.body.find("<title>Second &quot;one&quot;</title>"), std::string::npos);

    for (const auto& episode : kEpisodes) {
        const auto url = server.baseUrl() + "/audio/" + std::to_string(episode.id) + ".wav";
        const auto wav = FeedServer::toneWav(episode.seconds);
        EXPECT_NE(feed.body.find("<enclosure url=\"" + url + "\" length=\"" + std::to_string(wav.size()) +
                                 "\" type=\"audio/wav\"/>"),
                  std::string::npos)
            << episode.title;
        const auto audio = Fetch(url);
        ASSERT_EQ(audio.code, CURLE_OK) << url;
        EXPECT_EQ(audio.status, 200);
        EXPECT_EQ(audio.Header("content-type"), "audio/wav");
        // Compared inside EXPECT_TRUE so that a mismatch does not print whole binary bodies.
        EXPECT_TRUE(audio.body == wav) << url;
    }
    EXPECT_EQ(Fetch(server.baseUrl() + "/audio/4.wav").status, 404);
}

TEST(ToneWav, IsMonoSixteenBitPcmOfTheAskedLength)
{
    // Three seconds at 22050 Hz make 3 * 22050 * 2 = 132300 bytes of samples and a file of 132344.
    // Zero seconds must still give a complete 44-byte header.
    for (const auto& [seconds, rate] : {std::pair{1, 8000}, {3, 22050}, {0, 8000}}) {
        const auto wav = FeedServer::toneWav(seconds, rate);
        const std::uint32_t dataSize = std::uint32_t(seconds * rate * 2);
        ASSERT_EQ(wav.size(), 44u + dataSize);
        EXPECT_EQ(wav.substr(0, 4), "RIFF");
        // The RIFF size leaves out the 8 bytes of the tag and of the size itself, hence 44 - 8 =
        // 36 besides the samples.
        EXPECT_EQ(LittleEndian(wav, 4, 4), 36u + dataSize);
        EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
        EXPECT_EQ(LittleEndian(wav, 20, 2), 1u);  // PCM
        EXPECT_EQ(LittleEndian(wav, 22, 2), 1u);  // mono
        EXPECT_EQ(LittleEndian(wav, 24, 4), std::uint32_t(rate));
        EXPECT_EQ(LittleEndian(wav, 28, 4), std::uint32_t(rate * 2));
        EXPECT_EQ(LittleEndian(wav, 34, 2), 16u);
        EXPECT_EQ(wav.substr(36, 4), "data");
        EXPECT_EQ(LittleEndian(wav, 40, 4), dataSize);
    }
    // Silence would also be a valid file; a tone must actually move the speaker.
    const auto wav = FeedServer::toneWav(1);
    int loud = 0;
    for (size_t at = 44; at < wav.size(); at += 2) {
        // The cast brings back the sign: 0xF000 reads as 61440 and becomes -4096, which counts as
        // loud. Both halves of the wave therefore count.
        loud += std::abs(std::int16_t(LittleEndian(wav, at, 2))) > 3000;
    }
    EXPECT_GT(loud, 8000 / 4);
}

// A HEAD answer that carried a body would corrupt the next answer on the same connection, so every HEAD is
// followed by a GET on the same handle.
TEST_F(FeedServerTest, HeadAnswersTheLengthOfTheGetWithoutABody)
{
    server.setBody("/custom/feed.xml", "<rss/>", "text/xml");
    CurlHandle curl(curl_easy_init());
    // The paths cover the feed, a tone, generated bytes, a body set by the test and an empty body,
    // whose length must still be announced as 0.
    for (const std::string path : {"/rss/1.xml", "/audio/3.wav", "/bytes/123457", "/custom/feed.xml", "/bytes/0"}) {
        const auto head = Fetch(curl.get(), server.baseUrl() + path, {.head = true});
        const auto get = Fetch(curl.get(), server.baseUrl() + path);
        ASSERT_EQ(head.code, CURLE_OK) << path;
        ASSERT_EQ(get.code, CURLE_OK) << path;
        EXPECT_EQ(head.status, 200) << path;
        EXPECT_EQ(head.Header("content-length"), std::to_string(get.body.size())) << path;
        EXPECT_EQ(get.Header("content-length"), std::to_string(get.body.size())) << path;
        EXPECT_EQ(head.body, "") << path;
    }
    EXPECT_EQ(Fetch(curl.get(), server.baseUrl() + "/custom/feed.xml").body, "<rss/>");
    const auto missing = Fetch(curl.get(), server.baseUrl() + "/nothing/here", {.head = true});
    EXPECT_EQ(missing.status, 404);
    // An error answer to HEAD needs a length too, so that the client knows where it ends.
    EXPECT_TRUE(missing.Header("content-length").has_value());
}

TEST_F(FeedServerTest, SingleRangesAreAnsweredWithTheirBytes)
{
    struct Case {
        std::string range;
        long status;
        std::string contentRange;
        std::uint64_t first, count;
    };
    // Both ends of a range are inclusive, so 100-199 is 100 bytes. An end past the body is cut to
    // the last byte: 995-5000 of 1000 bytes gives 995-999, 5 bytes. A start at or past the end
    // cannot be met and gives 416 with an empty body.
    const Case cases[] = {
        {"0-0", 206, "bytes 0-0/1000", 0, 1},         {"100-199", 206, "bytes 100-199/1000", 100, 100},
        {"990-", 206, "bytes 990-999/1000", 990, 10}, {"995-5000", 206, "bytes 995-999/1000", 995, 5},
        {"1000-", 416, "bytes */1000", 0, 0},
    };
    CurlHandle curl(curl_easy_init());
    for (const auto& c : cases) {
        const auto reply = Fetch(curl.get(), server.baseUrl() + "/bytes/1000", {.range = c.range});
        ASSERT_EQ(reply.code, CURLE_OK) << c.range;
        EXPECT_EQ(reply.status, c.status) << c.range;
        EXPECT_EQ(reply.Header("content-range"), c.contentRange) << c.range;
        EXPECT_EQ(reply.Header("content-length"), std::to_string(c.count)) << c.range;
        EXPECT_TRUE(reply.body == Pattern(c.first, c.count)) << c.range;
    }
    // Episode 3 lasts 2 seconds. The offset counts from the start of the file, header included.
    const auto wav = FeedServer::toneWav(2);
    const auto tail = Fetch(curl.get(), server.baseUrl() + "/audio/3.wav", {.range = "30000-"});
    EXPECT_EQ(tail.status, 206);
    EXPECT_TRUE(tail.body == wav.substr(30000));
}

TEST_F(FeedServerTest, BytesFollowByteAtAcrossChunks)
{
    // An odd size is no multiple of any power-of-two chunk, so the last piece is a partial one.
    constexpr std::uint64_t size = 3'000'001;
    const auto reply = Fetch(server.baseUrl() + "/bytes/" + std::to_string(size));
    ASSERT_EQ(reply.code, CURLE_OK);
    EXPECT_EQ(reply.Header("content-length"), std::to_string(size));
    ASSERT_EQ(reply.body.size(), size);
    EXPECT_TRUE(reply.body == Pattern(0, size));
    // The pattern must not repeat with a short period, or a body read from the wrong offset would still match.
    EXPECT_NE(Pattern(0, 4096), Pattern(4096, 4096));
    EXPECT_NE(Pattern(0, 4096), Pattern(65536, 4096));
}

TEST_F(FeedServerTest, MisbehavingPathsAnswerAsTold)
{
    server.misbehave("/rss/1.xml", {.status = 500});
    const auto failed = Fetch(server.feedUrl());
    EXPECT_EQ(failed.status, 500);
    EXPECT_EQ(failed.Header("content-length"), std::to_string(failed.body.size()));

    server.misbehave("/moved", {.redirectTo = "/bytes/10"});
    // libcurl does not follow redirects unless told to, so the 302 itself is seen here.
    const auto moved = Fetch(server.baseUrl() + "/moved");
    EXPECT_EQ(moved.status, 302);
    EXPECT_EQ(moved.Header("location"), "/bytes/10");
    EXPECT_EQ(moved.Header("content-length"), "0");

    server.misbehave("/bytes/70000", {.noContentLength = true});
    const auto unsized = Fetch(server.baseUrl() + "/bytes/70000");
    // Even without an announced length, the client must be able to tell that the body is complete.
    ASSERT_EQ(unsized.code, CURLE_OK);
    EXPECT_FALSE(unsized.Header("content-length").has_value());
    EXPECT_TRUE(unsized.body == Pattern(0, 70000));

    server.misbehave("/bytes/500", {.claimedLength = 800});
    const auto overclaimed = Fetch(server.baseUrl() + "/bytes/500");
    // The server announces 800 bytes and sends 500, so libcurl reports the missing 300 as a
    // partial file.
    EXPECT_EQ(overclaimed.code, CURLE_PARTIAL_FILE);
    EXPECT_EQ(overclaimed.Header("content-length"), "800");
    EXPECT_EQ(overclaimed.body.size(), 500u);

    server.behave("/rss/1.xml");
    EXPECT_EQ(Fetch(server.feedUrl()).status, 200);
}

TEST_F(FeedServerTest, ResetAfterCutsTheBodyShort)
{
    // The length announced stays that of the full body, which is how the client notices the cut.
    server.misbehave("/bytes/2000000", {.resetAfter = 700000});
    const auto reply = Fetch(server.baseUrl() + "/bytes/2000000");
    EXPECT_EQ(reply.code, CURLE_PARTIAL_FILE);
    EXPECT_EQ(reply.Header("content-length"), "2000000");
    ASSERT_EQ(reply.body.size(), 700000u);
    EXPECT_TRUE(reply.body == Pattern(0, 700000));
}

TEST_F(FeedServerTest, PacingSpreadsTheBodyOverTime)
{
    server.misbehave("/bytes/3000", {.bytesPerSecond = 6000});
    const auto start = std::chrono::steady_clock::now();
    const auto reply = Fetch(server.baseUrl() + "/bytes/3000");
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(reply.code, CURLE_OK);
    EXPECT_TRUE(reply.body == Pattern(0, 3000));
    // 3000 bytes at 6000 a second take about 500 ms; the bound leaves 100 ms for coarse pacing.
    // There is no upper bound, so a busy machine cannot fail the test.
    EXPECT_GE(took, std::chrono::milliseconds(400));
}

TEST_F(FeedServerTest, RecordsEveryRequestWithQueryAndLowerCasedHeaders)
{
    Fetch(server.baseUrl() + "/bytes/5?x=1&y=two", {.head = true, .headers = {"X-Probe: yes"}});
    Fetch(server.feedUrl());
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "HEAD");
    EXPECT_EQ(requests[0].path, "/bytes/5?x=1&y=two");
    ASSERT_EQ(requests[0].headers.count("x-probe"), 1u);
    EXPECT_EQ(requests[0].headers.find("x-probe")->second, "yes");
    // The recorded headers must be those the client sent, without an entry for its address.
    EXPECT_EQ(requests[0].headers.count("remote_addr"), 0u);
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].path, "/rss/1.xml");
    server.clearRequests();
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(FeedServerTest, KeepsOnlyTheMostRecentRequests)
{
    constexpr std::size_t extra = 10;
    CurlHandle curl(curl_easy_init());
    // Ten requests more than are kept push out those numbered 0 to 9, so the oldest left is number
    // 10. One handle and HEAD keep the many requests cheap.
    for (std::size_t i = 0; i < FeedServer::kRequestsKept + extra; ++i) {
        Fetch(curl.get(), server.baseUrl() + "/bytes/1?n=" + std::to_string(i), {.head = true});
    }
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), FeedServer::kRequestsKept);
    EXPECT_EQ(requests.front().path, "/bytes/1?n=" + std::to_string(extra));
    EXPECT_EQ(requests.back().path, "/bytes/1?n=" + std::to_string(FeedServer::kRequestsKept + extra - 1));
}

// Bytes from 0x80 up are no digits, whatever the C library's character tables say about negative chars.
TEST_F(FeedServerTest, NumbersWithBytesAboveAsciiAreNotNumbers)
{
    // Some paths start with a valid digit: a parser that stopped at the bad byte would read "3%E9"
    // as 3 and serve an episode that exists.
    for (const std::string path : {"/bytes/%B9", "/bytes/1%B2", "/bytes/%FF5", "/audio/%B3.wav", "/audio/3%E9.wav"}) {
        EXPECT_EQ(Fetch(server.baseUrl() + path).status, 404) << path;
    }
}

// The client waits far longer than any test; only the server going away can end these transfers.
TEST(FeedServerStall, DestroyingTheServerEndsStalledAnswers)
{
    auto server = std::make_unique<FeedServer>(kEpisodes);
    server->start();
    server->misbehave("/bytes/100000", {.stallAfter = 1000});
    server->misbehave("/silent", {.stallBeforeHeaders = true});

    // Declared before the futures, whose destructors wait for their threads, so the flag outlives
    // the thread that sets it even when an assertion ends the test early.
    std::atomic<bool> bodyStarted = false;
    // The address is worked out here, on the test's thread, so the worker never touches the server
    // object that is about to be destroyed.
    auto midBody = std::async(std::launch::async, [url = server->baseUrl() + "/bytes/100000", &bodyStarted] {
        return Fetch(url, {.bodyStarted = &bodyStarted});
    });
    auto beforeHeaders = std::async(std::launch::async, [url = server->baseUrl() + "/silent"] { return Fetch(url); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Both transfers must have reached the server before it is destroyed, or the test would only
    // show a refused connection. The deadline is shorter than Fetch's timeout of 60 seconds.
    while ((!bodyStarted || server->requests().size() < 2) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(bodyStarted);
    ASSERT_EQ(server->requests().size(), 2u);

    server.reset();
    const auto cut = midBody.get();
    EXPECT_EQ(cut.code, CURLE_PARTIAL_FILE);
    EXPECT_EQ(cut.body.size(), 1000u);
    const auto silent = beforeHeaders.get();
    EXPECT_NE(silent.code, CURLE_OK);
    // A timeout would mean that the client gave up by itself rather than being released by the
    // server.
    EXPECT_NE(silent.code, CURLE_OPERATION_TIMEDOUT);
}

TEST(FeedServerStart, ABusyPortIsAnErrorThatLeavesNoSocketOpen)
{
    FeedServer first;
    first.start();
    // Made before the count, so that only what the failed start opens can change the number.
    FeedServer second;
    const auto open = OpenFileCount();
    EXPECT_THROW(second.start(first.port()), std::runtime_error);
    EXPECT_EQ(OpenFileCount(), open);

    const RefusingPort refusing;
    EXPECT_THROW(RefusingPort{refusing.port()}, std::runtime_error);
    // The one extra descriptor belongs to `refusing`; the second attempt on its port must leave
    // none behind.
    EXPECT_EQ(OpenFileCount(), open + 1);
}

TEST(FeedServerStart, AServerStartedAgainAnswersInFull)
{
    FeedServer server(kEpisodes);
    server.start();
    server.stop();
    server.start();
    // The address is asked for after the second start, as the port may have changed.
    const auto reply = Fetch(server.baseUrl() + "/bytes/100000");
    EXPECT_EQ(reply.code, CURLE_OK);
    ASSERT_EQ(reply.body.size(), 100000u);
    EXPECT_TRUE(reply.body == Pattern(0, 100000));
    EXPECT_EQ(Fetch(server.feedUrl()).code, CURLE_OK);
}

}  // namespace
}  // namespace nuv::tools
