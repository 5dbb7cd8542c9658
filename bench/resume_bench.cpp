// SPDX-License-Identifier: GPL-3.0-or-later

// A large download whose connection drops three times (at a quarter, a half and three quarters of
// the file), fetched by the download service and by the curl command line run again with `-C -`
// after each drop, as a user would by hand. Prints the body bytes each one had sent in all, against
// the file's size, and the wall time; for the service also the time without its pauses between
// tries, as the bench sees them in its reports and the server's requests. Usage: resume_bench [bytes]
#include "FeedServer.h"
#include "platform/net/DownloadService.h"
#include "platform/net/LibraryInit.h"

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
#include <vector>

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

struct Run {
    bool whole = false;
    std::uint64_t sent = 0;
    qint64 ms = 0;
    int tries = 0;
    std::vector<qint64> pausesMs{};  // the service's pauses between tries, as observed
};

std::size_t GetsOf(const FeedServer& server)
{
    std::size_t gets = 0;
    for (const auto& request : server.requests())
        gets += request.method == "GET" && request.path == kPath;
    return gets;
}

// One progress report as it reached this thread: when, the bytes so far, and how many requests for
// the file the server had had by then.
struct Report {
    qint64 ms;
    quint64 received;
    std::size_t gets;
};

// A pause runs from the first report that shows the count a try stopped at to the first report after
// the server has had the next request, each end within one report interval (50 ms) of the true
// one. Read from what happened, so whatever pauses the service makes are what is taken out.
std::vector<qint64> PausesIn(const std::vector<Report>& reports)
{
    std::vector<qint64> pauses;
    std::size_t first = 0;  // the first report of the current stretch with the same byte count
    for (std::size_t i = 1; i <= reports.size(); ++i) {
        if (i < reports.size() && reports[i].received == reports[first].received)
            continue;
        // Only a stretch within which another try was asked for; the wait for the very first
        // request is the connection's, not a pause.
        if (reports[first].gets > 0) {
            for (std::size_t k = first + 1; k < i; ++k) {
                if (reports[k].gets > reports[first].gets) {
                    pauses.push_back(reports[k].ms - reports[first].ms);
                    break;
                }
            }
        }
        first = i;
    }
    return pauses;
}

Run Nuv(FeedServer& server, const std::string& body, const QString& path)
{
    ServeWithDrops(server, body);
    server.clearRequests();
    QElapsedTimer clock;
    clock.start();
    DownloadService service(NetTimeouts{});
    std::optional<TransferResult> result;
    std::vector<Report> reports;
    QObject::connect(&service, &DownloadService::progressed, [&](quint64 received, quint64) {
        reports.push_back({clock.elapsed(), received, GetsOf(server)});
    });
    QEventLoop loop;
    QObject::connect(&service, &DownloadService::finished, [&](TransferResult r) {
        result = r;
        loop.quit();
    });
    service.start(QString::fromStdString(server.baseUrl() + kPath), path, body.size());
    loop.exec();
    Run run{result == TransferResult::Completed && SameAs(path, body), server.faults().bytesSent(kPath),
            clock.elapsed(), 0, PausesIn(reports)};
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
    std::string beside;
    if (run.tries)
        beside = " (" + std::to_string(run.tries) + " runs)";
    if (!run.pausesMs.empty()) {
        qint64 paused = 0;
        std::string each;
        for (const qint64 pause : run.pausesMs) {
            paused += pause;
            each += (each.empty() ? "" : ", ") + std::to_string(pause);
        }
        beside += ", " + std::to_string(run.ms - paused) + " ms without its " + std::to_string(run.pausesMs.size()) +
                  " pauses between tries (" + each + " ms)";
    }
    std::printf("%-22s %s  sent %llu bytes = %.4f x size  %lld ms%s\n", name, run.whole ? "whole" : "WRONG",
                static_cast<unsigned long long>(run.sent), static_cast<double>(run.sent) / static_cast<double>(size),
                static_cast<long long>(run.ms), beside.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    nuv::setUpLibraries();  // before any thread, as the program does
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
    return nuv.whole && curl.whole ? 0 : 1;
}
