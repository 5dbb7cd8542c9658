// SPDX-License-Identifier: GPL-3.0-or-later

// A name whose lookup never answers: the requests and a cancelled download must still end by their
// own limits. This executable replaces getaddrinfo for its whole process, so it has a folder of its
// own; every other name resolves as usual.
#include "core/Error.h"
#include "platform/net/DownloadService.h"
#include "platform/net/FeedFetch.h"
#include "platform/net/HttpClient.h"
#include "platform/xml/XmlDocument.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr const char* kHangingHost = "never-answers.test";
// Long enough that nothing in a test can legitimately wait for it; it only stops a faulty build
// from hanging until the test runner gives up.
constexpr auto kReleaseAfter = std::chrono::seconds(30);

std::mutex mutex;
std::condition_variable changed;
bool released = false;
int hanging = 0;

int lookupsHanging()
{
    const std::lock_guard lock(mutex);
    return hanging;
}

void releaseLookups()
{
    {
        const std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
}

}  // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result) noexcept
{
    if (node && std::strcmp(node, kHangingHost) == 0) {
        std::unique_lock lock(mutex);
        ++hanging;
        changed.notify_all();
        changed.wait_for(lock, kReleaseAfter, [] { return released; });
        --hanging;
        changed.notify_all();
        return EAI_AGAIN;
    }
    static const auto real = reinterpret_cast<decltype(&getaddrinfo)>(dlsym(RTLD_NEXT, "getaddrinfo"));
    return real(node, service, hints, result);
}

namespace nuv {
namespace {

const std::string kUrl = std::string("http://") + kHangingHost + "/episode.mp3";
const NetTimeouts kTimeouts{.connect = std::chrono::milliseconds(500)};

class HangingLookup : public ::testing::Test {
protected:
    // Lets the resolver threads left behind finish, so that nothing outlives the test.
    void TearDown() override
    {
        releaseLookups();
        std::unique_lock lock(mutex);
        changed.wait(lock, [] { return hanging == 0; });
    }
};

// Each request gives up at its connect limit while the lookup still hangs.
TEST_F(HangingLookup, TheFeedAndTheProbeEndAtTheirConnectLimit)
{
    const std::function<void()> requests[] = {
        [] { fetchXmlDocument(kUrl, kTimeouts); },
        [] { HttpClient(kTimeouts).head(kUrl); },
    };
    int started = 0;
    for (const auto& request : requests) {
        EXPECT_THROW(request(), Error);
        EXPECT_EQ(lookupsHanging(), ++started) << "the request ended before its lookup did";
    }
}

// Quitting stops the transfer at once, however long the lookup would take, and leaves no file.
TEST_F(HangingLookup, StoppingADownloadDoesNotWaitForTheLookup)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    DownloadService service(NetTimeouts{.connect = std::chrono::seconds(30)});
    QSignalSpy finished(&service, &DownloadService::finished);
    ASSERT_TRUE(service.start(QString::fromStdString(kUrl), folder.filePath("episode.mp3")));
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [] { return hanging == 1; });
    }

    service.stop();

    EXPECT_EQ(lookupsHanging(), 1) << "the stop waited for the lookup";
    EXPECT_FALSE(service.isRunning());
    EXPECT_TRUE(QDir(folder.path()).isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(finished.count(), 0);
}

// Quitting ends the feed fetch and the probe at once, not at their connect limit.
TEST_F(HangingLookup, QuittingEndsRequestsWhoseLookupStillHangs)
{
    const NetTimeouts patient{.connect = std::chrono::seconds(60)};
    std::atomic<int> failed = 0;
    std::vector<std::thread> requests;
    requests.emplace_back([&] {
        try {
            fetchXmlDocument(kUrl, patient);
        } catch (const Error&) {
            ++failed;
        }
    });
    requests.emplace_back([&] {
        try {
            HttpClient(patient).head(kUrl);
        } catch (const Error&) {
            ++failed;
        }
    });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [] { return hanging == 2; });
    }

    HttpClient::abandonAll();
    for (std::thread& request : requests)
        request.join();

    EXPECT_EQ(failed, 2);
    EXPECT_EQ(lookupsHanging(), 2) << "the requests waited for their lookups";
    EXPECT_THROW(HttpClient(patient).head(kUrl), Error) << "a request after quitting starts nothing";
}

}  // namespace
}  // namespace nuv
