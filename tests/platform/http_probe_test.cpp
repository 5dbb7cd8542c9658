/*
 * Checks HttpClient's `head` against a local FeedServer: what it sends, and which error text it
 * throws when the probe fails. The failure tests go through ProbeFailure, which turns the
 * exception into a string to compare. An error status or a redirect gives the server's status
 * line; a transport failure gives a text of its own.
 */
#include "FeedServer.h"
#include "core/Error.h"
#include "platform/HttpClient.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace nuv;

namespace {

// Only Error is caught; an exception of another type leaves the helper and fails the test in
// gtest.
std::string ProbeFailure(const std::string& url, NetTimeouts timeouts = {})
{
    try {
        HttpClient(timeouts).head(url);
    } catch (const Error& e) {
        return e.what();
    }
    return "(succeeded)";
}

TEST(HttpProbe, SendsAHeadRequestWithTheFixedHeaders)
{
    tools::FeedServer server;
    // Set before the client is built, so it is in place whenever the environment might be read. A
    // request sent to that proxy would be missing from the server's list.
    server.Start();
    // A proxy in the environment is not used.
    setenv("http_proxy", "http://127.0.0.1:9", 1);
    HttpClient().head(server.BaseUrl() + "/audio/1.wav");
    unsetenv("http_proxy");

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests.front();
    EXPECT_EQ(request.method, "HEAD");
    EXPECT_EQ(request.path, "/audio/1.wav");
    // An absent header gives "(none)", which shows up as a readable mismatch.
    auto header = [&](const std::string& name) {
        auto it = request.headers.find(name);
        return it == request.headers.end() ? std::string("(none)") : it->second;
    };
    EXPECT_EQ(header("accept"), "text/html, */*");
    EXPECT_EQ(header("user-agent"), "Mozilla/3.0 (compatible; Indy Library)");
    EXPECT_EQ(header("host"), "127.0.0.1:" + std::to_string(server.Port()));
}

TEST(HttpProbe, FailsWithTheStatusLineAndFollowsNoRedirect)
{
    tools::FeedServer server;
    server.Start();
    server.Misbehave("/missing.mp3", {.status = 404});
    server.Misbehave("/broken.mp3", {.status = 500});
    server.Misbehave("/moved.mp3", {.redirectTo = "/audio/1.wav"});

    EXPECT_EQ(ProbeFailure(server.BaseUrl() + "/missing.mp3"), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(ProbeFailure(server.BaseUrl() + "/broken.mp3"), "HTTP/1.1 500 Internal Server Error");
    EXPECT_EQ(ProbeFailure(server.BaseUrl() + "/moved.mp3"), "HTTP/1.1 302 Found");
    // The 302 text alone would not prove this, so the server's own record is searched for the
    // redirect's target.
    for (const auto& request : server.Requests())
        EXPECT_NE(request.path, "/audio/1.wav") << "a redirect was followed";
}

TEST(HttpProbe, TransportFailuresSayWhy)
{
    tools::RefusingPort closed;
    const std::string refused = ProbeFailure(closed.BaseUrl() + "/a.mp3");
    // Leaves out the first letter so that "Connect" and "connect" both match.
    EXPECT_NE(refused.find("onnect"), std::string::npos) << refused;

    EXPECT_EQ(ProbeFailure("https://127.0.0.1:1/a.mp3"), "IOHandler value is not valid");
    // The scheme is recognised in capitals too, with the same message.
    EXPECT_EQ(ProbeFailure("HTTPS://example.invalid/a.mp3"), "IOHandler value is not valid");
    EXPECT_NE(ProbeFailure("ftp://127.0.0.1/a.mp3"), "(succeeded)");

    tools::FeedServer silent;
    silent.Start();
    silent.Misbehave("/silent.mp3", {.stallBeforeHeaders = true});
    const std::string stalled = ProbeFailure(silent.BaseUrl() + "/silent.mp3",
                                             {std::chrono::milliseconds(2000), std::chrono::milliseconds(1000)});
    // Only the failure is checked, not its wording: the call has to give up on a silent server.
    EXPECT_NE(stalled, "(succeeded)");
}

}  // namespace
