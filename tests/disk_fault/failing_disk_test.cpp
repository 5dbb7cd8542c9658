// SPDX-License-Identifier: GPL-3.0-or-later

// A disk that fails to write a file out. This executable replaces fdatasync and sync_file_range for
// its whole process, so it has a folder of its own; files outside the failing folder are written as
// usual.
#include "platform/net/DownloadService.h"
#include "support/Controls.h"
#include "support/DialogScript.h"
#include "support/RunDownload.h"
#include "tools/FeedServer.h"
#include "ui/DownloadWindow.h"
#include "ui/MainWindow.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

namespace {

// What the disk answers for files in `failingFolder`.
std::string failingFolder;
std::atomic<int> flushError{0};     // fdatasync's errno; 0 succeeds
std::atomic<int> writeOutError{0};  // sync_file_range's errno; 0 succeeds
std::atomic<int> writeOutCalls{0};

bool inFailingFolder(int fd)
{
    if (failingFolder.empty())
        return false;
    char path[4096] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), path, sizeof path - 1);
    return length > 0 && std::string(path, static_cast<std::size_t>(length)).starts_with(failingFolder + "/");
}

}  // namespace

extern "C" int fdatasync(int fd)
{
    if (inFailingFolder(fd) && flushError != 0) {
        errno = flushError;
        return -1;
    }
    static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fdatasync"));
    return real(fd);
}

extern "C" int sync_file_range(int fd, off64_t offset, off64_t count, unsigned int flags)
{
    if (inFailingFolder(fd)) {
        ++writeOutCalls;
        if (writeOutError != 0) {
            errno = writeOutError;
            return -1;
        }
    }
    static const auto real =
        reinterpret_cast<int (*)(int, off64_t, off64_t, unsigned int)>(dlsym(RTLD_NEXT, "sync_file_range"));
    return real(fd, offset, count, flags);
}

namespace nuv {
namespace {

using tools::FeedServer;

const QByteArray kOldContent = "the file that was here before\n";

class FailingDisk : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        failingFolder = QDir(folder.path()).canonicalPath().toStdString();
        server.start();
        putOldFile();
    }

    void putOldFile() const
    {
        QFile old(target());
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        ASSERT_EQ(old.write(kOldContent), kOldContent.size());
    }

    void TearDown() override
    {
        failingFolder.clear();
        flushError = 0;
        writeOutError = 0;
        writeOutCalls = 0;
    }

    std::optional<TransferResult> download(std::uint64_t size)
    {
        DownloadService service;
        const QString url = QString::fromStdString(server.baseUrl() + "/bytes/" + std::to_string(size));
        const DownloadOutcome outcome = runDownload(service, url, target());
        reason = outcome.reason;
        return outcome.result;
    }

    QString target() const { return folder.filePath("episode.mp3"); }

    QByteArray targetContent() const
    {
        QFile file(target());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QStringList entries() const { return QDir(folder.path()).entryList(QDir::Files | QDir::Hidden); }

    QTemporaryDir folder;
    FeedServer server;
    QString reason;
};

// Big enough for the write-behind to write a stretch of it out early.
constexpr std::uint64_t kLarge = 12u << 20;

// A flush that fails, or a write-back error that only the write-behind saw, is a failed download
// with the system's reason, and the file that was there stays as it was.
TEST_F(FailingDisk, AFailedWriteOutFailsTheDownloadAndKeepsTheEarlierFile)
{
    struct Case {
        const char* what;
        int flush;
        int writeOut;
        std::uint64_t size;
    };
    const Case cases[] = {
        {"the final flush fails", EIO, 0, 100'000},
        {"the final flush fails after a write-behind", EIO, 0, kLarge},
        {"writing out early fails, the later flush does not say so", 0, EIO, kLarge},
        {"a quota exceeded at write-back", 0, EDQUOT, kLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        putOldFile();
        flushError = c.flush;
        writeOutError = c.writeOut;

        EXPECT_EQ(download(c.size), TransferResult::CannotSave);

        EXPECT_EQ(reason, QString::fromUtf8(std::strerror(c.flush ? c.flush : c.writeOut)));
        EXPECT_EQ(targetContent(), kOldContent);
        EXPECT_EQ(entries(), QStringList{"episode.mp3"}) << "a temporary file was left";
    }
}

// A file system that cannot write a file out early (EINVAL, ESPIPE, ENOSYS, EOPNOTSUPP) still
// saves the whole file.
TEST_F(FailingDisk, AFileSystemWithoutWriteBehindStillSaves)
{
    for (const int unsupported : {EINVAL, ESPIPE, ENOSYS, EOPNOTSUPP}) {
        SCOPED_TRACE(std::strerror(unsupported));
        writeOutError = unsupported;
        writeOutCalls = 0;

        EXPECT_EQ(download(kLarge), TransferResult::Completed);

        EXPECT_EQ(reason, QString());
        EXPECT_EQ(static_cast<std::uint64_t>(targetContent().size()), kLarge);
        EXPECT_EQ(writeOutCalls, 1) << "asked again after the file system said it cannot";
    }
}

// As the user sees it: "Download failed.", the system's reason behind Show Details.
TEST_F(FailingDisk, TheWindowSaysTheDownloadFailedAndWhy)
{
    server.setBody("/rss/1.xml", "<rss><channel><item><title>One</title><enclosure url='" + server.baseUrl() +
                                     "/bytes/100000'/></item></channel></rss>");
    MainSettings settings;
    settings.feedUrl = QString::fromStdString(server.feedUrl());
    settings.audioOutput = "null";
    MainWindow window(settings);
    auto* download = control<DownloadWindow>(window, "downloadWindow");
    QSignalSpy finished(download, &DownloadWindow::finished);
    flushError = EIO;
    DialogScript dialogs;
    dialogs.chooseFile(target()).press(QMessageBox::Yes).press(QMessageBox::Ok);

    control<QPushButton>(window, "downloadButton")->click();
    ASSERT_TRUE(finished.wait(60'000));

    ASSERT_EQ(dialogs.seen().size(), 3u);
    EXPECT_EQ(dialogs.seen()[2].text, "Download failed.");
    EXPECT_EQ(dialogs.seen()[2].details, QString::fromUtf8(std::strerror(EIO)));
    EXPECT_EQ(targetContent(), kOldContent);
    EXPECT_EQ(entries(), QStringList{"episode.mp3"});
}

}  // namespace
}  // namespace nuv
