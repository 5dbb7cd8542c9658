// SPDX-License-Identifier: GPL-3.0-or-later

#include "DownloadServiceFixture.h"

using namespace nuv;
using namespace nuv::testing_download;
using nuv::tools::FeedServer;
using nuv::tools::Misbehaviour;

namespace {

TEST_F(DownloadServiceTest, WritesTheWholeBodyAndReportsItsProgress)
{
    constexpr std::uint64_t size = 3'000'000;
    server.misbehave("/bytes/3000000", Misbehaviour{.bytesPerSecond = 6'000'000});

    ASSERT_EQ(download(Url("/bytes/3000000"), Target()), TransferResult::Completed);
    EXPECT_EQ(reason, QString()) << "nothing went wrong";

    EXPECT_TRUE(IsGeneratedBody(Read(Target()), size));
    EXPECT_EQ(Entries(), QStringList{"episode.mp3"});
    ASSERT_GE(reports.size(), 3u);
    for (std::size_t i = 1; i < reports.size(); ++i)
        EXPECT_LE(reports[i - 1].progress, reports[i].progress);
    const auto inBetween = std::count_if(reports.begin(), reports.end(), [](const Report& r) {
        return r.progress > 0 && r.progress < size && r.max == size;
    });
    EXPECT_GT(inBetween, 0) << "a paced half-second body shows some progress before its end";
    EXPECT_EQ(reports.back().progress, size);
    EXPECT_EQ(reports.back().max, size);
}

// Long enough that the disk is asked to write stretches while later ones arrive, and the transfer
// waits for the oldest.
TEST_F(DownloadServiceTest, ABodyWrittenOutWhileItArrivesIsSavedWhole)
{
    constexpr std::uint64_t size = 100'000'000;

    ASSERT_EQ(download(Url("/bytes/100000000"), Target()), TransferResult::Completed);

    EXPECT_TRUE(IsGeneratedBody(Read(Target()), size));
    EXPECT_EQ(Entries(), QStringList{"episode.mp3"});
}

TEST_F(DownloadServiceTest, AsksForAFreshCopyAndFollowsRedirects)
{
    server.misbehave("/old", Misbehaviour{.redirectTo = "/moved"});
    server.misbehave("/moved", Misbehaviour{.redirectTo = server.baseUrl() + "/bytes/70000"});

    ASSERT_EQ(download(Url("/old"), Target()), TransferResult::Completed);

    EXPECT_TRUE(IsGeneratedBody(Read(Target()), 70000));
    EXPECT_EQ(reports.back().max, 70000u);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests.back().path, "/bytes/70000");
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.headers.find("cache-control")->second, "no-cache");
        EXPECT_EQ(request.headers.find("pragma")->second, "no-cache");
    }
}

TEST_F(DownloadServiceTest, WithoutALengthTheTotalStaysZero)
{
    server.misbehave("/bytes/600000", Misbehaviour{.noContentLength = true, .bytesPerSecond = 2'000'000});

    ASSERT_EQ(download(Url("/bytes/600000"), Target()), TransferResult::Completed);

    EXPECT_TRUE(IsGeneratedBody(Read(Target()), 600000));
    for (const Report& r : reports)
        EXPECT_EQ(r.max, 0u);
    EXPECT_EQ(reports.back().progress, 600000u);
}

// Reports keep coming while the server is silent, so a user can cancel a stalled transfer. The
// default stall timeout (30 s) is far longer than any test waits.
TEST_F(DownloadServiceTest, CancelEndsTheTransferAndKeepsTheOldFile)
{
    const struct {
        const char* name;
        Misbehaviour how;
        std::function<bool(const Report&)> cancelWhen;
    } cases[] = {
        {"body flowing", {.bytesPerSecond = 1'000'000}, cancelOnceDataFlows},
        {"server silent mid-body", {.stallAfter = 1000}, cancelOnceDataFlows},
        {"no length, then silent", {.noContentLength = true, .stallAfter = 1000}, cancelOnceDataFlows},
        {"no answer at all", {.stallBeforeHeaders = true}, [](const Report&) { return true; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PutOldFile();
        server.misbehave("/bytes/5000000", c.how);

        EXPECT_EQ(download(Url("/bytes/5000000"), Target(), {}, c.cancelWhen), TransferResult::Cancelled);
        EXPECT_EQ(reason, QString());

        EXPECT_EQ(Read(Target()), kOldContent);
        EXPECT_EQ(Entries(), QStringList{"episode.mp3"});
    }
}

TEST_F(DownloadServiceTest, FailuresLeaveNothingNewBehind)
{
    const struct {
        const char* name;
        Misbehaviour how;
        TransferResult expected;
        const char* reason;  // what the user can read behind the message
        // libcurl's own reasons change their wording between versions: only what they say is checked.
        bool libraryWords = false;
    } cases[] = {
        {"not found", {.status = 404}, TransferResult::ServerRefused, "HTTP/1.1 404 Not Found"},
        {"server error", {.status = 503}, TransferResult::ServerRefused, "HTTP/1.1 503 Service Unavailable"},
        {"reset before the body",
         {.resetAfter = 0},
         TransferResult::ConnectionBroken,
         "5000000",  // the bytes missing
         true},
        {"silent mid-body", {.stallAfter = 100'000}, TransferResult::TimedOut, "The server sent nothing for 1 s."},
        {"silent before any header",
         {.stallBeforeHeaders = true},
         TransferResult::TimedOut,
         "The server sent nothing for 1 s."},
        {"redirect loop",
         {.redirectTo = "/bytes/5000000"},
         TransferResult::ConnectionBroken,
         "10",  // the redirects followed
         true},
    };
    for (const bool existing : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (existing ? ", over an existing file" : ""));
            QFile::remove(Target());
            if (existing)
                PutOldFile();
            server.misbehave("/bytes/5000000", c.how);

            EXPECT_EQ(download(Url("/bytes/5000000"), Target(), kShortStall), c.expected);
            if (c.libraryWords)
                EXPECT_TRUE(reason.contains(c.reason)) << reason.toStdString();
            else
                EXPECT_EQ(reason, c.reason);

            EXPECT_EQ(Entries(), existing ? QStringList{"episode.mp3"} : QStringList{});
            if (existing) {
                EXPECT_EQ(Read(Target()), kOldContent);
            }
        }
    }
}

// A file that is 1 MB of varied bytes, so that a piece put at the wrong offset shows.

TEST_F(DownloadServiceTest, ALengthThatLiesEndsWithTheBytesThereAre)
{
    server.misbehave("/bytes/5000000", Misbehaviour{.claimedLength = 6'000'000});

    EXPECT_EQ(download(Url("/bytes/5000000"), Target(), kQuickRetries), TransferResult::Completed);

    EXPECT_TRUE(IsGeneratedBody(Read(Target()), 5'000'000));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].headers.find("range")->second, "bytes=5000000-");
    EXPECT_EQ(reports.back().progress, 5'000'000u);
    EXPECT_EQ(reports.back().max, 5'000'000u);
}

// The pause before the next try is long here: only the cancel can end it within the test.
TEST_F(DownloadServiceTest, ACancelEndsThePauseBeforeTheNextTry)
{
    PutOldFile();
    server.faults().flaky("/episode.mp3", {.body = Varied('e'), .dropsAt = {1000}});
    const NetTimeouts longPauses{.retryPause = std::chrono::minutes(10), .longestRetryPause = std::chrono::minutes(10)};
    int reportsAfterTheDrop = 0;
    const auto cancelInThePause = [&](const Report& r) {
        // Reports go on every 50 ms during the pause; some of them say the drop is well past.
        return r.progress == 1000 && ++reportsAfterTheDrop == 10;
    };

    EXPECT_EQ(download(Url("/episode.mp3"), Target(), longPauses, cancelInThePause), TransferResult::Cancelled);

    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(Read(Target()), kOldContent);
    EXPECT_EQ(Entries(), QStringList{"episode.mp3"});
}

// Quitting ends every request of the process for good; ctest runs each test case in a process of
// its own.
TEST_F(DownloadServiceTest, QuittingEndsThePauseBeforeTheNextTry)
{
    server.faults().flaky("/episode.mp3", {.body = Varied('f'), .dropsAt = {1000}});
    const NetTimeouts longPauses{.retryPause = std::chrono::minutes(10), .longestRetryPause = std::chrono::minutes(10)};
    int reportsAfterTheDrop = 0;
    const auto quitInThePause = [&](const Report& r) {
        if (r.progress == 1000 && ++reportsAfterTheDrop == 10)
            HttpClient::abandonAll();
        return false;
    };

    EXPECT_EQ(download(Url("/episode.mp3"), Target(), longPauses, quitInThePause), TransferResult::Cancelled);

    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(Entries().isEmpty());
}

// A host whose first redirect sets a cookie wants it back at the next hop, as the check sends it.
TEST_F(DownloadServiceTest, ACookieSetOnTheWayIsSentOnward)
{
    server.faults().cookieGate("/gate", "/bytes/70000");

    ASSERT_EQ(download(Url("/gate"), Target()), TransferResult::Completed);

    EXPECT_TRUE(IsGeneratedBody(Read(Target()), 70000));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests.back().headers.find("cookie")->second, "nuv-gate=open");
}

TEST_F(DownloadServiceTest, NoServerListening)
{
    tools::RefusingPort closed;
    const std::string url = closed.baseUrl() + "/bytes/10";

    EXPECT_EQ(download(QString::fromStdString(url), Target()), TransferResult::CannotConnect);
    EXPECT_TRUE(reason.contains("127.0.0.1")) << reason.toStdString() << ": libcurl's reason names the host";
    EXPECT_TRUE(Entries().isEmpty());
}

TEST_F(DownloadServiceTest, AFolderThatCannotBeWrittenFailsAtOnce)
{
    QFile plainFile(folder.filePath("not-a-folder"));
    ASSERT_TRUE(plainFile.open(QIODevice::WriteOnly));
    plainFile.close();
    QStringList targets = {folder.filePath("missing/episode.mp3"), folder.filePath("not-a-folder/episode.mp3")};
    // Permissions bind only where the user is not root.
    const QString locked = folder.filePath("locked");
    ASSERT_TRUE(QDir(folder.path()).mkdir("locked"));
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
    if (::access(locked.toLocal8Bit().constData(), W_OK) != 0)
        targets << locked + "/episode.mp3";

    for (const QString& target : targets) {
        SCOPED_TRACE(target.toStdString());
        EXPECT_EQ(download(Url("/bytes/1000"), target), TransferResult::CannotSave);
        EXPECT_FALSE(reason.isEmpty());
        EXPECT_TRUE(reports.empty());
        EXPECT_FALSE(QFile::exists(target));
    }
    EXPECT_TRUE(server.requests().empty());
}

// A disk that fills up midway, made with a file size limit: writes past it fail as they would on
// a full disk, while the old file beside stays within the limit.
TEST_F(DownloadServiceTest, ADiskThatFillsUpFailsAndKeepsTheOldFile)
{
    PutOldFile();
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 1 << 20;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

    const auto result = download(Url("/bytes/5000000"), Target());

    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(result, TransferResult::CannotSave);
    EXPECT_EQ(reason, QString::fromLocal8Bit(std::strerror(EFBIG)))
        << "the system's reason, as a full disk gives its own";
    EXPECT_EQ(Read(Target()), kOldContent);
    EXPECT_EQ(Entries(), QStringList{"episode.mp3"});
}

// The worker needs nothing from the thread that started it: with that thread's event loop never
// running, the whole file still arrives and is saved, and the stall timeout (1 s here, far shorter
// than the wait) does not fire, since the server never fell silent.
TEST_F(DownloadServiceTest, TheTransferRunsWhileItsOwnerIsBusy)
{
    constexpr std::uint64_t size = 2'000'000;
    server.misbehave("/bytes/2000000", Misbehaviour{.bytesPerSecond = 1'000'000});
    DownloadService service(kShortStall);
    std::optional<TransferResult> result;
    QObject::connect(&service, &DownloadService::finished, [&](TransferResult r) { result = r; });

    ASSERT_TRUE(service.start(Url("/bytes/2000000"), Target()));
    EXPECT_FALSE(service.start(Url("/bytes/2000000"), Target())) << "one transfer at a time";
    for (int i = 0; i < 600 && !QFile::exists(Target()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(IsGeneratedBody(Read(Target()), size));
    EXPECT_TRUE(service.isRunning()) << "until its result has been delivered";

    QEventLoop loop;
    QObject::connect(&service, &DownloadService::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(60'000, &loop, &QEventLoop::quit);
    if (!result)
        loop.exec();
    EXPECT_EQ(result, TransferResult::Completed);
    EXPECT_FALSE(service.isRunning());
}

// Stopping (as the program does when it quits) waits for the worker, which drops its file; nothing
// of that transfer is reported afterwards, and the service takes the next transfer.
TEST_F(DownloadServiceTest, StopEndsTheTransferAtOnceAndLeavesNothing)
{
    PutOldFile();
    server.misbehave("/bytes/5000000", Misbehaviour{.bytesPerSecond = 1'000'000});
    DownloadService service;
    int reportsSeen = 0;
    std::optional<TransferResult> result;
    QObject::connect(&service, &DownloadService::progressed, [&] { ++reportsSeen; });
    QObject::connect(&service, &DownloadService::finished, [&](TransferResult r) { result = r; });
    ASSERT_TRUE(service.start(Url("/bytes/5000000"), Target()));
    QEventLoop loop;
    QObject::connect(&service, &DownloadService::progressed, &loop, &QEventLoop::quit);
    QTimer::singleShot(60'000, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_GT(reportsSeen, 0);

    service.stop();

    EXPECT_FALSE(service.isRunning());
    EXPECT_EQ(Read(Target()), kOldContent);
    EXPECT_EQ(Entries(), QStringList{"episode.mp3"});
    const int seenAtStop = reportsSeen;
    QEventLoop settle;
    QTimer::singleShot(200, &settle, &QEventLoop::quit);
    settle.exec();
    EXPECT_EQ(reportsSeen, seenAtStop);
    EXPECT_FALSE(result);

    server.behave("/bytes/5000000");
    QEventLoop next;
    QObject::connect(&service, &DownloadService::finished, &next, &QEventLoop::quit);
    QTimer::singleShot(60'000, &next, &QEventLoop::quit);
    ASSERT_TRUE(service.start(Url("/bytes/5000000"), Target()));
    next.exec();
    EXPECT_EQ(result, TransferResult::Completed);
    EXPECT_TRUE(IsGeneratedBody(Read(Target()), 5'000'000));
}

}  // namespace
