// SPDX-License-Identifier: GPL-3.0-or-later

// A large download whose connection drops three times (at a quarter, a half and three quarters of
// the file), fetched by the download service and by the curl command line run again with `-C -`
// after each drop, as a user would by hand. Prints the body bytes each one had sent in all, against
// the file's size, and the wall time. Usage: resume_bench [bytes]
#include "FeedServer.h"
#include "platform/DownloadService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

using nuv::DownloadService;
using nuv::NetTimeouts;
using nuv::TransferResult;
using nuv::tools::FeedServer;

namespace {

const std::string kPath = "/big.bin";

std::string MakeBody(std::uint64_t size)
{
    std::string body(size, '\0');
    for (std::uint64_t i = 0; i < size; ++i)
        body[i] = FeedServer::byteAt(i);
    return body;
}

// Run at the start of each client's turn, so both meet the same three drops. The offsets are whole
// bytes, rounded down: a size of 10 gives 2, 5 and 7.
void ServeWithDrops(FeedServer& server, const std::string& body)
{
    const std::uint64_t size = body.size();
    server.faults().flaky(kPath, {.body = body, .etag = "\"bench\"", .dropsAt = {size / 4, size / 2, size * 3 / 4}});
}

// A file that cannot be opened counts as different. The file is read whole and then copied into a
// string, so memory must hold both beside the body itself.
bool SameAs(const QString& path, const std::string& body)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.readAll().toStdString() == body;
}

// A zero in tries means the client was not run repeatedly, and Print then leaves the count out.
struct Run {
    bool whole = false;
    std::uint64_t sent = 0;
    qint64 ms = 0;
    int tries = 0;
};

Run Nuv(FeedServer& server, const std::string& body, const QString& path)
{
    ServeWithDrops(server, body);
    QElapsedTimer clock;
    clock.start();
    DownloadService service(NetTimeouts{});
    std::optional<TransferResult> result;
    QEventLoop loop;
    QObject::connect(&service, &DownloadService::finished, [&](TransferResult r) {
        result = r;
        loop.quit();
    });
    // The handler must be connected before this call, and finished has to arrive once exec is
    // running, since quitting a loop that has not started does nothing.
    service.start(QString::fromStdString(server.baseUrl() + kPath), path, body.size());
    loop.exec();
    Run run{result == TransferResult::Completed && SameAs(path, body), server.faults().bytesSent(kPath),
            clock.elapsed(), 0};
    // Both clients write to the same path, so the file must go before curl's first run.
    QFile::remove(path);
    return run;
}

// A run cut off by a drop exits with an error and leads to the next one, so three drops call for
// four runs; the limit of ten ends a transfer that never succeeds.
Run Curl(FeedServer& server, const std::string& body, const QString& path)
{
    ServeWithDrops(server, body);
    QElapsedTimer clock;
    clock.start();
    Run run;
    for (run.tries = 1; run.tries <= 10; ++run.tries) {
        QStringList arguments = {"-s", "-o", path, QString::fromStdString(server.baseUrl() + kPath)};
        // Together the two steps put "-C -" in front, which makes curl continue from the size of
        // the partial file. Without it, each rerun would start again from byte 0.
        if (run.tries > 1)
            arguments.prepend("-C");
        if (run.tries > 1)
            arguments.insert(1, "-");
        if (QProcess::execute("curl", arguments) == 0)
            break;
    }
    run.ms = clock.elapsed();
    run.sent = server.faults().bytesSent(kPath);
    run.whole = SameAs(path, body);
    QFile::remove(path);
    return run;
}

void Print(const char* name, const Run& run, std::uint64_t size)
{
    // A ratio of 1.0000 means no body byte was sent twice; 320 MiB sent for a 256 MiB file would
    // show as 1.2500.
    std::printf("%-22s %s  sent %llu bytes = %.4f x size  %lld ms%s\n", name, run.whole ? "whole" : "WRONG",
                static_cast<unsigned long long>(run.sent), static_cast<double>(run.sent) / static_cast<double>(size),
                static_cast<long long>(run.ms), run.tries ? (" (" + std::to_string(run.tries) + " runs)").c_str() : "");
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::uint64_t size = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256ull << 20;
    const std::string body = MakeBody(size);
    FeedServer server;
    server.start();
    QTemporaryDir folder;
    const QString path = folder.filePath("big.bin");

    const Run nuv = Nuv(server, body, path);
    const Run curl = Curl(server, body, path);
    std::printf("file %llu bytes, drops at 1/4, 1/2, 3/4\n", static_cast<unsigned long long>(size));
    Print("NUV (resumes itself)", nuv, size);
    Print("curl -C - by hand", curl, size);
    // Only the content decides the exit code; resent bytes and slow times are just printed.
    return nuv.whole && curl.whole ? 0 : 1;
}
