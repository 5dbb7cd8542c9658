// SPDX-License-Identifier: GPL-3.0-or-later

// The player's road to the episode: the same proxy and the same trust as every other request.

#include "core/Error.h"
#include "platform/player/PlayerEngine.h"
#include "support/ForwardProxy.h"
#include "support/TestCertificates.h"
#include "tools/FeedServer.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

namespace nuv {
namespace {

using State = PlayerEngine::State;

// Gives the text of the Error that open throws, or an empty string when open returns normally, so
// a test can compare with "" or search the message. Exceptions of other types pass through and
// fail the test.
std::string openFailure(PlayerEngine& engine, const std::string& url)
{
    try {
        engine.open(QString::fromStdString(url));
    } catch (const Error& e) {
        return e.what();
    }
    return {};
}

class PlayerTls : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        certificates = TestCertificates::makeIn(folder.path().toStdString());
        secure = startSecureFeedServer(certificates);
    }

    // Members are destroyed in reverse order, so the folder holding the certificates goes last,
    // after the engine and the server.
    QTemporaryDir folder;
    TestCertificates certificates;
    std::unique_ptr<tools::FeedServer> secure;
    PlayerEngine engine{"null"};
};

TEST_F(PlayerTls, AServerTheSystemDoesNotTrustIsNotPlayed)
{
    const std::string failure = openFailure(engine, secure->baseUrl() + "/audio/1.wav");
    EXPECT_NE(failure.find("secure connection"), std::string::npos) << failure;
    EXPECT_EQ(engine.state(), State::Closed);
    EXPECT_TRUE(secure->requests().empty()) << "nothing was asked of a server that was not trusted";

    // Trusted, the same server plays, and so does its next connection (the check's store is the same).
    engine.setCaFile(QString::fromStdString(certificates.authority));
    // This is the engine that was just refused, so a failed open must leave it usable.
    ASSERT_EQ(openFailure(engine, secure->baseUrl() + "/audio/1.wav"), "");
    EXPECT_EQ(engine.length(), 20'000);
}

// Each variable alone, and the lists of hosts reached directly: the player goes where the feed and
// the download go, and says so when it cannot.
class PlayerProxy : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Proxy settings inherited from the shell or the build host would otherwise decide where
        // the requests go.
        for (const char* name : kNames)
            unsetenv(name);
        server.start();
    }
    void TearDown() override
    {
        // The environment belongs to the whole process, so a variable left set would reach later
        // tests.
        for (const char* name : kNames)
            unsetenv(name);
    }

    static constexpr const char* kNames[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                             "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
    tools::FeedServer server;
    PlayerEngine engine{"null"};
};

TEST_F(PlayerProxy, AllProxyAloneIsTheRoad)
{
    // The .invalid domain is reserved and does not resolve, so a direct connection cannot make
    // this open succeed.
    const std::string host = "podcasts.nuv.invalid";  // a name only the proxy knows
    ForwardProxy proxy({{host, server.port()}});
    setenv("all_proxy", proxy.url().c_str(), 1);
    const std::string url = "http://" + host + ":" + std::to_string(server.port()) + "/audio/1.wav";

    ASSERT_EQ(openFailure(engine, url), "");
    ASSERT_FALSE(proxy.requestLines().empty());
    // A request to a proxy carries the full URL; a direct one would read "GET /audio/1.wav
    // HTTP/1.1".
    EXPECT_EQ(proxy.requestLines().front(), "GET " + url + " HTTP/1.1");
}

TEST_F(PlayerProxy, AHostTheListExemptsIsReachedDirectly)
{
    tools::RefusingPort deadProxy;
    setenv("http_proxy", deadProxy.baseUrl().c_str(), 1);
    for (const char* exempt : {"NO_PROXY=127.0.0.1", "no_proxy=127.0.0.0/8", "no_proxy=example.org, 127.0.0.1"}) {
        SCOPED_TRACE(exempt);
        unsetenv("no_proxy");
        unsetenv("NO_PROXY");
        // putenv keeps the pointer instead of copying the text, so the string must outlive the
        // setting; a literal does.
        putenv(const_cast<char*>(exempt));
        EXPECT_EQ(openFailure(engine, server.baseUrl() + "/audio/1.wav"), "");
    }
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
    EXPECT_NE(openFailure(engine, server.baseUrl() + "/audio/1.wav"), "") << "otherwise it goes to the proxy";
}

TEST_F(PlayerProxy, AProxyThePlayerCannotSpeakIsSaidInsteadOfGoneAround)
{
    // The feed server is running, so ignoring the proxy and connecting directly would let this
    // open succeed.
    setenv("all_proxy", "socks5h://127.0.0.1:1080", 1);
    const std::string failure = openFailure(engine, server.baseUrl() + "/audio/1.wav");
    EXPECT_NE(failure.find("socks5h://127.0.0.1:1080"), std::string::npos) << failure;
    EXPECT_TRUE(server.requests().empty()) << "not direct";
    EXPECT_EQ(engine.state(), State::Closed);
}

}  // namespace
}  // namespace nuv
