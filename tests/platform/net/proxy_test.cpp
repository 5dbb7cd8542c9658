// SPDX-License-Identifier: GPL-3.0-or-later

#include "FeedServer.h"
#include "platform/net/DownloadService.h"
#include "platform/net/HttpClient.h"
#include "support/ForwardProxy.h"
#include "support/RunDownload.h"

#include <gtest/gtest.h>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdlib>
#include <optional>

using namespace nuv;

namespace {

// Behind a proxy, as in many offices and schools, the host names of the web resolve only for the
// proxy. The feed, the episode check and the download all go through it, as the player does.
TEST(Proxy, TheFeedTheCheckAndTheDownloadGoThroughTheEnvironmentsProxy)
{
    tools::FeedServer server;
    server.start();
    const std::string host = "podcasts.nuv.invalid";  // a name no resolver answers
    ForwardProxy proxy({{host, server.port()}});
    setenv("http_proxy", proxy.url().c_str(), 1);
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
    const std::string base = "http://" + host + ":" + std::to_string(server.port());

    std::string feed;
    HttpClient().get(base + "/rss/1.xml", [&](std::string_view piece) {
        feed += piece;
        return true;
    });
    EXPECT_NE(feed.find("<rss"), std::string::npos);

    const std::uint64_t length = HttpClient().head(base + "/audio/1.wav");
    const std::string wav = tools::FeedServer::toneWav(20, 22050);
    EXPECT_EQ(length, wav.size());

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString target = folder.filePath("episode.wav");
    DownloadService service;
    const auto [result, reason] = runDownload(service, QString::fromStdString(base + "/audio/1.wav"), target, length);
    EXPECT_EQ(result, TransferResult::Completed) << reason.toStdString();
    QFile saved(target);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll().toStdString() == wav);

    const std::vector<std::string> expected = {
        "GET " + base + "/rss/1.xml HTTP/1.1",
        "HEAD " + base + "/audio/1.wav HTTP/1.1",
        "GET " + base + "/audio/1.wav HTTP/1.1",
    };
    EXPECT_EQ(proxy.requestLines(), expected);
    EXPECT_EQ(server.requests().size(), 3u);
}

// A proxy that refuses the tunnel an https address needs gives the same answer at every try: the
// download fails at once with the proxy's answer, and the earlier file stays.
TEST(Proxy, AProxyThatRefusesTheTunnelFailsTheDownloadAtOnce)
{
    ForwardProxy proxy({});
    setenv("https_proxy", proxy.url().c_str(), 1);
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString target = folder.filePath("episode.mp3");
    {
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        ASSERT_EQ(old.write("old"), 3);
    }
    DownloadService service(NetTimeouts{.retries = 3, .retryPause = std::chrono::milliseconds(1)});

    const auto [result, reason] = runDownload(service, "https://podcasts.nuv.invalid/episode.mp3", target);
    unsetenv("https_proxy");

    EXPECT_NE(result, TransferResult::Completed);
    EXPECT_NE(reason.indexOf("403"), -1) << reason.toStdString() << ": the proxy's answer";
    EXPECT_EQ(proxy.requestLines(), std::vector<std::string>{"CONNECT podcasts.nuv.invalid:443 HTTP/1.1"});
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "old");
}

}  // namespace
