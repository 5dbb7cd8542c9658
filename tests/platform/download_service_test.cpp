/*
 * Runs DownloadToFile against a local FeedServer and checks the HRESULT it returns and, as the
 * case needs, the bytes at the target, the names left in a temporary folder and the requests the
 * server saw. A test first tells the server how to treat a path, then downloads that path.
 * Progress reaches a Recorder during the call, and the Recorder's return value can cancel the
 * transfer. Saved bytes are compared with the server's generated body, or with a known old file
 * that has to survive a cancelled or failed download.
 */
#include "platform/DownloadService.h"
#include "tools/FeedServer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

using namespace nuv;
using nuv::tools::FeedServer;
using nuv::tools::Misbehaviour;

namespace {

struct Report {
    std::uint64_t progress;
    std::uint64_t max;
    std::uint32_t status;
};

// Records every report and answers as the test says (S_OK unless told otherwise).
class Recorder final : public IBindStatusCallback {
public:
    std::vector<Report> reports;
    // The result goes straight back to DownloadToFile: S_OK lets the transfer go on, E_ABORT ends
    // it.
    std::function<HRESULT(const Report&)> answer = [](const Report&) { return S_OK; };

    HRESULT OnProgress(std::uint64_t progress, std::uint64_t max, std::uint32_t status, const QString&) override
    {
        // Stored before `answer` runs, so the report that triggers a cancel is kept as well.
        reports.push_back({progress, max, status});
        return answer(reports.back());
    }
    HRESULT QueryInterface(const IID&, void**) override { return E_NOINTERFACE; }
    // The counts are constants and Release deletes nothing: the fixture holds the recorder by
    // value and ends its life.
    std::uint32_t AddRef() override { return 1; }
    std::uint32_t Release() override { return 1; }
    HRESULT OnStartBinding(std::uint32_t, void*) override { return E_NOTIMPL; }
    HRESULT GetPriority(std::int32_t*) override { return E_NOTIMPL; }
    HRESULT OnLowResource(std::uint32_t) override { return E_NOTIMPL; }
    HRESULT OnStopBinding(HRESULT, const QString&) override { return E_NOTIMPL; }
    HRESULT GetBindInfo(std::uint32_t*, void*) override { return E_NOTIMPL; }
    HRESULT OnDataAvailable(std::uint32_t, std::uint32_t, void*, void*) override { return E_NOTIMPL; }
    HRESULT OnObjectAvailable(const IID&, void*) override { return E_NOTIMPL; }
};

// Stops as soon as some of the body has arrived: the transfer is known to be under way.
HRESULT AbortOnceDataFlows(const Report& r)
{
    return r.progress > 0 ? E_ABORT : S_OK;
}

// Lets the silent-server cases end in INET_E_CONNECTION_TIMEOUT after about a second, where the
// default would hold each of them for 30 s.
constexpr NetTimeouts kShortStall{std::chrono::seconds(5), std::chrono::seconds(1)};
const QByteArray kOldContent = "the file that was here before\n";

class DownloadServiceTest : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so no test runs without a usable
    // folder.
    void SetUp() override
    {
        server.Start();
        ASSERT_TRUE(folder.isValid());
    }

    QString Url(const std::string& path) const { return QString::fromStdString(server.BaseUrl() + path); }
    QString Target() const { return folder.filePath("episode.mp3"); }

    void PutOldFile() const
    {
        QFile file(Target());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kOldContent);
    }

    // A file that is missing or cannot be opened reads as empty, just like one of zero bytes;
    // `Entries` tells whether it exists.
    static QByteArray Read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // What is in the folder, so that no temporary file left behind goes unseen.
    QStringList Entries() const { return QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot); }

    // The size is compared first: that catches a cut or overlong body and keeps the index in the
    // loop within `bytes`.
    static bool IsGeneratedBody(const QByteArray& bytes, std::uint64_t size)
    {
        if (static_cast<std::uint64_t>(bytes.size()) != size)
            return false;
        for (std::uint64_t i = 0; i < size; ++i)
            if (bytes[static_cast<qsizetype>(i)] != FeedServer::ByteAt(i))
                return false;
        return true;
    }

    // gtest builds a new fixture for each test, so requests and reports start empty there. Tests
    // that loop over cases share these members between rounds and have to reset what they check.
    FeedServer server;
    QTemporaryDir folder;
    Recorder recorder;
};

TEST_F(DownloadServiceTest, WritesTheWholeBodyAndReportsItsProgress)
{
    constexpr std::uint64_t size = 3'000'000;
    // 3,000,000 bytes at 6,000,000 per second take about half a second, which leaves time for
    // reports between the first and the last.
    server.Misbehave("/bytes/3000000", Misbehaviour{.bytesPerSecond = 6'000'000});

    ASSERT_EQ(DownloadToFile(Url("/bytes/3000000"), Target(), recorder), S_OK);

    EXPECT_TRUE(IsGeneratedBody(Read(Target()), size));
    EXPECT_EQ(Entries(), QStringList{"episode.mp3"});
    ASSERT_GE(recorder.reports.size(), 3u);
    for (std::size_t i = 1; i < recorder.reports.size(); ++i)
        EXPECT_LE(recorder.reports[i - 1].progress, recorder.reports[i].progress);
    // Both bounds are strict, so neither a report at zero nor the final one counts, and the full
    // size must already be known midway.
    const auto inBetween = std::count_if(recorder.reports.begin(), recorder.reports.end(), [](const Report& r) {
        return r.progress > 0 && r.progress < size && r.max == size;
    });
    EXPECT_GT(inBetween, 0) << "a paced half-second body shows some progress before its end";
    const Report last = recorder.reports.back();
    EXPECT_EQ(last.progress, size);
    EXPECT_EQ(last.max, size);
    EXPECT_EQ(last.status, BINDSTATUS_ENDDOWNLOADDATA);
}

TEST_F(DownloadServiceTest, AsksForAFreshCopyAndFollowsRedirects)
{
    server.Misbehave("/old", Misbehaviour{.redirectTo = "/moved"});
    // The first hop names its target by path alone, this one by a full URL, so both forms have to
    // be followed.
    server.Misbehave("/moved", Misbehaviour{.redirectTo = server.BaseUrl() + "/bytes/70000"});

    ASSERT_EQ(DownloadToFile(Url("/old"), Target(), recorder), S_OK);

    EXPECT_TRUE(IsGeneratedBody(Read(Target()), 70000));
    EXPECT_EQ(recorder.reports.back().max, 70000u);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests.back().path, "/bytes/70000");
    // Each hop counts, not just the first: a redirected request has to ask for a fresh copy too.
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.headers.find("cache-control")->second, "no-cache");
        EXPECT_EQ(request.headers.find("pragma")->second, "no-cache");
    }
}

TEST_F(DownloadServiceTest, WithoutALengthTheTotalStaysZero)
{
    server.Misbehave("/bytes/600000", Misbehaviour{.noContentLength = true, .bytesPerSecond = 2'000'000});

    ASSERT_EQ(DownloadToFile(Url("/bytes/600000"), Target(), recorder), S_OK);

    EXPECT_TRUE(IsGeneratedBody(Read(Target()), 600000));
    // Holds for the last report as well: the total is not filled in afterwards from the bytes
    // received.
    for (const Report& r : recorder.reports)
        EXPECT_EQ(r.max, 0u);
    EXPECT_EQ(recorder.reports.back().progress, 600000u);
}

// The callback must keep being called while the server is silent, or a user could not cancel a
// stalled transfer. The default stall timeout (30 s) is far longer than any test waits.
TEST_F(DownloadServiceTest, CancelEndsTheTransferAndKeepsTheOldFile)
{
    // The last case aborts at the first report. With no answer from the server progress would stay
    // at 0, and AbortOnceDataFlows would never say stop.
    const struct {
        const char* name;
        Misbehaviour how;
        std::function<HRESULT(const Report&)> answer;
    } cases[] = {
        {"body flowing", {.bytesPerSecond = 1'000'000}, AbortOnceDataFlows},
        {"server silent mid-body", {.stallAfter = 1000}, AbortOnceDataFlows},
        {"no length, then silent", {.noContentLength = true, .stallAfter = 1000}, AbortOnceDataFlows},
        {"no answer at all", {.stallBeforeHeaders = true}, [](const Report&) { return E_ABORT; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PutOldFile();
        server.Misbehave("/bytes/5000000", c.how);
        recorder.reports.clear();
        recorder.answer = c.answer;

        EXPECT_EQ(DownloadToFile(Url("/bytes/5000000"), Target(), recorder), E_ABORT);

        EXPECT_EQ(Read(Target()), kOldContent);
        EXPECT_EQ(Entries(), QStringList{"episode.mp3"});
    }
}

TEST_F(DownloadServiceTest, FailuresLeaveNothingNewBehind)
{
    // In the length case the server announces 6,000,000 bytes but has 5,000,000, so a
    // clean-looking end must still count as a failure. The redirect case points the path at itself
    // and must end instead of going round for ever.
    const struct {
        const char* name;
        Misbehaviour how;
        HRESULT expected;
    } cases[] = {
        {"not found", {.status = 404}, HttpStatusFailure(404)},
        {"server error", {.status = 503}, HttpStatusFailure(503)},
        {"reset mid-body", {.resetAfter = 100'000}, INET_E_DOWNLOAD_FAILURE},
        {"body shorter than its length", {.claimedLength = 6'000'000}, INET_E_DOWNLOAD_FAILURE},
        {"silent mid-body", {.stallAfter = 100'000}, INET_E_CONNECTION_TIMEOUT},
        {"silent before any header", {.stallBeforeHeaders = true}, INET_E_CONNECTION_TIMEOUT},
        {"redirect loop", {.redirectTo = "/bytes/5000000"}, INET_E_DOWNLOAD_FAILURE},
    };
    // Seven cases, each without and with an old file, make 14 rounds; four of them wait out the
    // one-second stall.
    for (const bool existing : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (existing ? ", over an existing file" : ""));
            // The round before may have left its old file here. When there is none, remove just
            // returns false.
            QFile::remove(Target());
            if (existing)
                PutOldFile();
            server.Misbehave("/bytes/5000000", c.how);

            EXPECT_EQ(DownloadToFile(Url("/bytes/5000000"), Target(), recorder, kShortStall), c.expected);

            EXPECT_EQ(Entries(), existing ? QStringList{"episode.mp3"} : QStringList{});
            if (existing) {
                EXPECT_EQ(Read(Target()), kOldContent);
            }
        }
    }
}

TEST_F(DownloadServiceTest, NoServerListening)
{
    // The fixture's own server is running, but the URL names this other port, so the failure has
    // to come from connecting.
    tools::RefusingPort closed;
    const std::string url = closed.BaseUrl() + "/bytes/10";

    EXPECT_EQ(DownloadToFile(QString::fromStdString(url), Target(), recorder), INET_E_CANNOT_CONNECT);
    EXPECT_TRUE(Entries().isEmpty());
}

// The target has to be tried before the network: no report is made and no request reaches the
// server.
TEST_F(DownloadServiceTest, AFolderThatCannotBeWrittenFailsAtOnce)
{
    QFile plainFile(folder.filePath("not-a-folder"));
    ASSERT_TRUE(plainFile.open(QIODevice::WriteOnly));
    plainFile.close();
    QStringList targets = {folder.filePath("missing/episode.mp3"), folder.filePath("not-a-folder/episode.mp3")};
    // Permissions bind only where the user is not root.
    const QString locked = folder.filePath("locked");
    ASSERT_TRUE(QDir(folder.path()).mkdir("locked"));
    // Without the write bit no entry can be created inside; the execute bit still lets paths below
    // be looked up.
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
    // For root, access succeeds in spite of the mode, and the target is then left out because
    // saving there would work.
    if (::access(locked.toLocal8Bit().constData(), W_OK) != 0)
        targets << locked + "/episode.mp3";

    for (const QString& target : targets) {
        SCOPED_TRACE(target.toStdString());
        recorder.reports.clear();
        EXPECT_EQ(DownloadToFile(Url("/bytes/1000"), target, recorder), STG_E_CANTSAVE);
        EXPECT_TRUE(recorder.reports.empty());
        EXPECT_FALSE(QFile::exists(target));
    }
    EXPECT_TRUE(server.Requests().empty());
}

// A disk that fills up midway, made with a file size limit: writes past it fail as they would on
// a full disk, while the old file beside stays within the limit.
TEST_F(DownloadServiceTest, ADiskThatFillsUpFailsAndKeepsTheOldFile)
{
    PutOldFile();
    rlimit saved{};
    // Has to succeed before anything is changed, as `saved` is what gets restored at the end.
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ kills the process. Once ignored, a write past the limit returns the error
    // EFBIG instead.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // 1 << 20 is 1,048,576 bytes, well short of the 5,000,000 to come. Only the soft limit is
    // lowered, so an unprivileged process can raise it again.
    small.rlim_cur = 1 << 20;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

    const HRESULT result = DownloadToFile(Url("/bytes/5000000"), Target(), recorder);

    // The limit covers the whole process, so it is lifted before the checks run. It goes before
    // the signal handler, so that no write can meet the limit with the default action back in
    // place.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(result, STG_E_CANTSAVE);
    EXPECT_EQ(Read(Target()), kOldContent);
    EXPECT_EQ(Entries(), QStringList{"episode.mp3"});
}

}  // namespace
