// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// A download into a temporary folder from the test server, with every report kept.

#include "platform/net/DownloadService.h"
#include "platform/net/HttpClient.h"
#include "support/QtPrinting.h"
#include "support/RunDownload.h"
#include "tools/FeedServer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace nuv::testing_download {

using namespace nuv;
using nuv::tools::FeedServer;
using nuv::tools::Misbehaviour;

struct Report {
    std::uint64_t progress;
    std::uint64_t max;
};

// Cancels as soon as some of the body has arrived: the transfer is known to be under way.
inline bool cancelOnceDataFlows(const Report& r)
{
    return r.progress > 0;
}

inline bool neverCancel(const Report&)
{
    return false;
}

// No try again: a server silent at every try would bring more at each (and hold a thread of the
// server for each until it stops), so the first try's reason is the one given.
constexpr NetTimeouts kShortStall{.connect = std::chrono::seconds(5),
                                  .stall = std::chrono::seconds(1),
                                  .retries = 0,
                                  .retryPause = std::chrono::milliseconds(1)};
// Drops are taken up again at once, so that every try runs within the test.
constexpr NetTimeouts kQuickRetries{.retryPause = std::chrono::milliseconds(1)};
const QByteArray kOldContent = "the file that was here before\n";

class DownloadServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.start();
        ASSERT_TRUE(folder.isValid());
    }

    // Runs one transfer to its end on this thread's event loop, recording its reports; the
    // transfer is cancelled at the first report for which `cancelWhen` says so. Nothing when it did
    // not end within a minute.
    std::optional<TransferResult> download(
        const QString& url, const QString& path, NetTimeouts timeouts = {},
        const std::function<bool(const Report&)>& cancelWhen = [](const Report&) { return false; },
        quint64 announcedLength = 0)
    {
        reports.clear();
        DownloadService service(timeouts);
        QObject::connect(&service, &DownloadService::progressed, [&](quint64 progress, quint64 max) {
            reports.push_back({progress, max});
            if (cancelWhen(reports.back()))
                service.cancel();
        });
        const DownloadOutcome outcome = runDownload(service, url, path, announcedLength);
        reason = outcome.reason;
        EXPECT_FALSE(service.isRunning());
        return outcome.result;
    }

    QString Url(const std::string& path) const { return QString::fromStdString(server.baseUrl() + path); }
    QString Target() const { return folder.filePath("episode.mp3"); }

    void PutOldFile() const
    {
        QFile file(Target());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kOldContent);
    }

    static QByteArray Read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // What is in the folder, so that no temporary file left behind goes unseen.
    QStringList Entries() const { return QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot); }

    static bool IsGeneratedBody(const QByteArray& bytes, std::uint64_t size)
    {
        if (static_cast<std::uint64_t>(bytes.size()) != size)
            return false;
        for (std::uint64_t i = 0; i < size; ++i)
            if (bytes[static_cast<qsizetype>(i)] != FeedServer::byteAt(i))
                return false;
        return true;
    }

    FeedServer server;
    QTemporaryDir folder;
    std::vector<Report> reports;
    QString reason;  // of the last transfer
};

inline std::string Varied(char seed)
{
    std::string bytes(1'000'000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251 + static_cast<std::size_t>(seed)) & 0xff);
    return bytes;
}

}  // namespace nuv::testing_download
