// SPDX-License-Identifier: GPL-3.0-or-later

#include "FeedServer.h"
#include "core/Error.h"
#include "core/Version.h"
#include "platform/net/HttpClient.h"
#include "support/DrippingServer.h"
#include "support/TestCertificates.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

#include <cstdlib>

using namespace nuv;

namespace {

const std::string kUserAgent = "NUV/" + versionText(NUV_VERSION);

std::string ProbeFailure(const std::string& url, NetTimeouts timeouts = {}, const std::string& caFile = {})
{
    try {
        HttpClient(timeouts, caFile).head(url);
    } catch (const Error& e) {
        return e.what();
    }
    return "(succeeded)";
}

TEST(HttpProbe, SendsAHeadRequestWithTheFixedHeaders)
{
    tools::FeedServer server;
    server.start();
    EXPECT_EQ(HttpClient().head(server.baseUrl() + "/audio/1.wav"), tools::FeedServer::toneWav(20, 22050).size())
        << "the file's announced length";

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests.front();
    EXPECT_EQ(request.method, "HEAD");
    EXPECT_EQ(request.path, "/audio/1.wav");
    auto header = [&](const std::string& name) {
        auto it = request.headers.find(name);
        return it == request.headers.end() ? std::string("(none)") : it->second;
    };
    EXPECT_EQ(header("accept"), "text/html, */*");
    EXPECT_EQ(header("user-agent"), kUserAgent);
    EXPECT_EQ(header("host"), "127.0.0.1:" + std::to_string(server.port()));
}

TEST(HttpProbe, FailsWithTheStatusLine)
{
    tools::FeedServer server;
    server.start();
    server.misbehave("/missing.mp3", {.status = 404});
    server.misbehave("/broken.mp3", {.status = 500});

    EXPECT_EQ(ProbeFailure(server.baseUrl() + "/missing.mp3"), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(ProbeFailure(server.baseUrl() + "/broken.mp3"), "HTTP/1.1 500 Internal Server Error");
}

// An http server and an https one whose certificate names 127.0.0.1, signed by an authority made
// for the test, which the client is told to trust in place of the system's.
class SecureProbe : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        certificates = TestCertificates::makeIn(folder.path().toStdString());
        secure = startSecureFeedServer(certificates);
        plain.start();
    }

    std::string Probe(const std::string& url) const { return ProbeFailure(url, {}, certificates.authority); }

    QTemporaryDir folder;
    TestCertificates certificates;
    std::unique_ptr<tools::FeedServer> secure;
    tools::FeedServer plain;
};

// Hosts that refuse HEAD are asked for the first byte instead, and its answer decides as HEAD's
// would; any other refusal of HEAD is final.
TEST(HttpProbe, AHostThatRefusesHeadIsAskedForTheFirstByte)
{
    tools::FeedServer server;
    server.start();
    const std::string file(5000, 'f');
    const struct {
        const char* name;
        tools::FlakyFile how;
        const char* failure;
        std::vector<std::string> methods;
    } cases[] = {
        {"405, ranges", {.body = file, .headStatus = 405}, "(succeeded)", {"HEAD", "GET"}},
        {"501, no ranges", {.body = file, .ranges = false, .headStatus = 501}, "(succeeded)", {"HEAD", "GET"}},
        // A presigned address is signed for GET alone; Apache set to refuse HEAD says 403 or 400.
        {"403, signed for GET", {.body = file, .headStatus = 403}, "(succeeded)", {"HEAD", "GET"}},
        {"400", {.body = file, .headStatus = 400}, "(succeeded)", {"HEAD", "GET"}},
        {"404", {.body = file, .headStatus = 404}, "HTTP/1.1 404 Not Found", {"HEAD"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        server.faults().flaky("/episode.mp3", c.how);

        std::string failure = "(succeeded)";
        std::uint64_t length = 0;
        try {
            length = HttpClient().head(server.baseUrl() + "/episode.mp3");
        } catch (const Error& e) {
            failure = e.what();
        }

        EXPECT_EQ(failure, c.failure);
        if (failure == "(succeeded)") {
            EXPECT_EQ(length, file.size()) << "the whole file's length, not the one byte's";
        }
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), c.methods.size());
        for (std::size_t i = 0; i < requests.size(); ++i)
            EXPECT_EQ(requests[i].method, c.methods[i]);
        if (requests.size() == 2) {
            EXPECT_EQ(requests[1].headers.find("range")->second, "bytes=0-0");
            EXPECT_EQ(requests[1].headers.find("accept")->second, "text/html, */*");
        }
    }

    // The first byte's refusal is the check's answer.
    server.faults().flaky("/gone.mp3", {.body = file, .headStatus = 405});
    server.faults().refuseAgent("NUV/");
    EXPECT_EQ(ProbeFailure(server.baseUrl() + "/gone.mp3"), "HTTP/1.1 403 Forbidden");
}

// Web servers' copied bad-bot lists refuse the User-Agent "Indy Library" that the check once sent;
// every request now introduces itself as NUV.
TEST(HttpProbe, AHostThatRefusesBotsLetsTheCheckThrough)
{
    tools::FeedServer server;
    server.start();
    server.faults().refuseAgent("Indy Library");

    EXPECT_EQ(ProbeFailure(server.baseUrl() + "/audio/1.wav"), "(succeeded)");
}

TEST_F(SecureProbe, HttpsPassesOnlyWithACertificateThatVerifies)
{
    EXPECT_EQ(Probe(secure->baseUrl() + "/audio/1.wav"), "(succeeded)");
    ASSERT_EQ(secure->requests().size(), 1u);
    EXPECT_EQ(secure->requests().front().method, "HEAD");

    // The system's store does not know the test's authority.
    const std::string untrusted = ProbeFailure(secure->baseUrl() + "/audio/1.wav");
    EXPECT_NE(QString::fromStdString(untrusted).indexOf("certificate", 0, Qt::CaseInsensitive), -1)
        << untrusted << ": the reason says it is the certificate";

    tools::FeedServer elsewhere(tools::FeedServer::defaultEpisodes(),
                                tools::TlsFiles{certificates.otherName, certificates.privateKey});
    elsewhere.start();
    // libcurl's wording changes between versions; it names the address the certificate does not.
    const std::string misnamed = Probe(elsewhere.baseUrl() + "/audio/1.wav");
    EXPECT_NE(misnamed, "(succeeded)");
    EXPECT_NE(misnamed.find("'127.0.0.1'"), std::string::npos) << misnamed;
    EXPECT_TRUE(elsewhere.requests().empty()) << "nothing is sent to a server that did not prove its name";
}

// The final answer is judged, after up to ten redirects between http and https.
TEST_F(SecureProbe, FollowsRedirectsAndJudgesTheFinalAnswer)
{
    plain.misbehave("/moved.mp3", {.redirectTo = secure->baseUrl() + "/cdn/1.wav"});
    secure->misbehave("/cdn/1.wav", {.redirectTo = "/audio/1.wav"});
    plain.misbehave("/loop.mp3", {.redirectTo = "/loop.mp3"});
    plain.misbehave("/to-ftp.mp3", {.redirectTo = "ftp://127.0.0.1/1.mp3"});
    plain.misbehave("/gone.mp3", {.redirectTo = secure->baseUrl() + "/missing.mp3"});
    secure->misbehave("/missing.mp3", {.status = 404});

    // libcurl's own reasons change their wording between versions: only what they say is checked.
    const struct {
        const char* path;
        const char* failure;
        bool libraryWords = false;
    } cases[] = {
        {"/moved.mp3", "(succeeded)"},
        {"/loop.mp3", "10", true},     // the redirects followed
        {"/to-ftp.mp3", "ftp", true},  // the protocol refused
        {"/gone.mp3", "HTTP/1.1 404 Not Found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string failure = Probe(plain.baseUrl() + c.path);
        if (c.libraryWords)
            EXPECT_TRUE(failure != "(succeeded)" && failure.find(c.failure) != std::string::npos) << failure;
        else
            EXPECT_EQ(failure, c.failure);
    }

    // Every step was a HEAD with the same headers.
    auto requests = plain.requests();
    const auto secureRequests = secure->requests();
    requests.insert(requests.end(), secureRequests.begin(), secureRequests.end());
    EXPECT_EQ(requests.size(), 3u + 11u + 1u + 2u);
    for (const auto& request : requests) {
        SCOPED_TRACE(request.path);
        EXPECT_EQ(request.method, "HEAD");
        const auto accept = request.headers.find("accept");
        const auto agent = request.headers.find("user-agent");
        ASSERT_NE(accept, request.headers.end());
        ASSERT_NE(agent, request.headers.end());
        EXPECT_EQ(accept->second, "text/html, */*");
        EXPECT_EQ(agent->second, kUserAgent);
    }
}

TEST(HttpProbe, TransportFailuresSayWhy)
{
    tools::RefusingPort closed;
    const std::string refused = ProbeFailure(closed.baseUrl() + "/a.mp3");
    EXPECT_NE(refused.find("onnect"), std::string::npos) << refused;

    EXPECT_NE(ProbeFailure("ftp://127.0.0.1/a.mp3"), "(succeeded)");

    tools::FeedServer silent;
    silent.start();
    silent.misbehave("/silent.mp3", {.stallBeforeHeaders = true});
    const std::string stalled = ProbeFailure(silent.baseUrl() + "/silent.mp3",
                                             {std::chrono::milliseconds(2000), std::chrono::milliseconds(1000)});
    EXPECT_NE(stalled, "(succeeded)");
}

// A server that keeps the headers coming, fast or as a drip: the probe ends all the same, by
// whichever rule comes first, and says why. The test only has to end; how soon is not asserted.
TEST(HttpProbe, EndsWhateverPaceTheServerKeeps)
{
    using std::chrono::milliseconds;
    const struct {
        int bytesPerSecond;
        NetTimeouts timeouts;
        bool byRate;  // the minimum rate ended it, rather than the probe's limit in all
    } cases[] = {
        {4000, {.connect = milliseconds(2000), .stall = milliseconds(10'000), .probeTotal = milliseconds(1500)}, false},
        {3, {.connect = milliseconds(2000), .stall = milliseconds(1000), .probeTotal = milliseconds(10'000)}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytesPerSecond);
        DrippingServer server(c.bytesPerSecond);
        const std::string failure = ProbeFailure(server.baseUrl() + "/a.mp3", c.timeouts);
        EXPECT_NE(failure, "(succeeded)");
        // libcurl words its reasons its own way; a rate rule's names the rate the probe set.
        EXPECT_EQ(failure.find(std::to_string(c.timeouts.minimumRate)) != std::string::npos, c.byRate) << failure;
        EXPECT_EQ(server.connections(), 1);
    }
}

// Fetches `url` with HttpClient::get; returns the body, or the failure's message.
std::string Fetch(const std::string& url, NetTimeouts timeouts)
{
    std::string body;
    try {
        HttpClient(timeouts).get(url, [&](std::string_view piece) {
            body += piece;
            return true;
        });
    } catch (const Error& e) {
        return std::string("failed: ") + e.what();
    }
    return body;
}

// The rate rule: a body that trickles in a few bytes a second is given up, one at a usable rate
// arrives whole however long it takes. Shortened here to one-second windows; 1 KB/s passes as it
// would against the default half-minute.
TEST(HttpGet, GivesUpADripButTakesASlowSteadyBody)
{
    tools::FeedServer server;
    server.start();
    const std::string body(3000, 'x');
    server.setBody("/steady", body, "text/plain");
    server.misbehave("/steady", {.bytesPerSecond = 1024});
    server.setBody("/drip", body, "text/plain");
    server.misbehave("/drip", {.bytesPerSecond = 3});
    const NetTimeouts timeouts{std::chrono::milliseconds(2000), std::chrono::milliseconds(1000)};

    EXPECT_EQ(Fetch(server.baseUrl() + "/steady", timeouts), body);
    const std::string dripped = Fetch(server.baseUrl() + "/drip", timeouts);
    EXPECT_TRUE(dripped.starts_with("failed: ")) << dripped.substr(0, 40);
    // libcurl's reason names the rate it was held to, whatever its wording.
    EXPECT_NE(dripped.find(std::to_string(timeouts.minimumRate)), std::string::npos) << dripped;
}

}  // namespace
