// SPDX-License-Identifier: GPL-3.0-or-later

// A large download through the download window, offscreen, against the curl command line on the same
// loopback server and the same disk, in one run. The reference for a file on disk is curl followed by
// fdatasync. The disk's own speed for a durable file (dd writing as many bytes and flushing them) is
// printed beside it as a spread over several runs: it moves between levels with whatever wrote
// before, so one figure of it says little. Prints the throughputs, their ratios, the longest gap
// between ticks of a 10 ms timer on the GUI thread while the window's transfer ran, and this
// process's peak resident memory. Usage: download_bench [bytes] [rounds]   (bytes a whole number of MiB)
#include "FeedServer.h"
#include "TickGaps.h"
#include "platform/net/LibraryInit.h"
#include "ui/DownloadWindow.h"

#include <sys/resource.h>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using nuv::DownloadWindow;
using nuv::tools::FeedServer;

namespace {

double MiBPerSecond(std::uint64_t bytes, qint64 ms)
{
    return static_cast<double>(bytes) / (1024.0 * 1024.0) / (static_cast<double>(ms) / 1000.0);
}

long PeakRssKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Runs `program` and returns its exit code once it has ended (-1 when it crashed), this thread's
// event loop running meanwhile.
int runWithEventLoop(const QString& program, const QStringList& arguments)
{
    QProcess process;
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    process.start(program, arguments);
    loop.exec();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Milliseconds for curl to fetch `url` into `path`, and then to have it on disk as NUV does before it
// reports completion (`sync --data`, as a process of its own); -1 when it failed or wrote the wrong
// size. The GUI thread's event loop runs throughout, so its tick gap shows what the same work,
// done outside this thread, does to it on this machine.
struct CurlTimes {
    qint64 written = -1;
    qint64 onDisk = -1;
    qint64 longestTickGap = -1;
};
CurlTimes CurlMs(const QString& url, const QString& path, std::uint64_t size)
{
    QElapsedTimer clock;
    const TickGaps ticks;
    clock.start();
    const bool fetched = runWithEventLoop("curl", {"-s", "-o", path, url}) == 0;
    const qint64 written = clock.elapsed();
    const bool synced = fetched && runWithEventLoop("sync", {"--data", path}) == 0;
    const CurlTimes times{written, clock.elapsed(), static_cast<qint64>(ticks.largestMs())};
    const bool whole = synced && static_cast<std::uint64_t>(QFile(path).size()) == size;
    QFile::remove(path);
    return whole ? times : CurlTimes{};
}

// Milliseconds for `dd if=/dev/zero bs=1M conv=fdatasync` to write `size` bytes to `path` and flush
// them: what the disk itself allows for a durable file of that size. -1 when it failed.
qint64 DdMs(const QString& path, std::uint64_t size)
{
    QElapsedTimer clock;
    clock.start();
    const bool written =
        runWithEventLoop("dd", {"if=/dev/zero", "of=" + path, "bs=1M", "count=" + QString::number(size >> 20),
                                "conv=fdatasync", "status=none"}) == 0;
    const qint64 ms = clock.elapsed();
    QFile::remove(path);
    return written ? ms : -1;
}

// The whole window path: start(), the transfer on its worker with its reports queued to the window,
// and the result box acknowledged as a user would. Also when the bar reached 100 (the last byte was
// in), and the longest gap between ticks of a 10 ms timer on the GUI thread meanwhile.
struct WindowTimes {
    qint64 lastByte = -1;
    qint64 done = -1;
    qint64 longestTickGap = -1;
};
WindowTimes WindowMs(DownloadWindow& window, const QString& url, const QString& path, std::uint64_t size)
{
    QElapsedTimer clock;
    WindowTimes times;
    const auto full =
        QObject::connect(window.findChild<QProgressBar*>("progressBar"), &QProgressBar::valueChanged, [&](int value) {
            if (value == 100)
                times.lastByte = clock.elapsed();
        });
    QString said;
    QTimer acknowledger;
    QObject::connect(&acknowledger, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            said = box->text();
            box->accept();
        }
    });
    acknowledger.start(10);
    QEventLoop loop;
    QObject::connect(&window, &DownloadWindow::finished, &loop, &QEventLoop::quit);
    const TickGaps ticks;
    clock.start();
    window.start(url, path, "bench.bin");
    loop.exec();
    times.done = clock.elapsed();
    times.longestTickGap = static_cast<qint64>(ticks.largestMs());
    QObject::disconnect(full);
    const bool whole = said == "Download completed." && static_cast<std::uint64_t>(QFile(path).size()) == size;
    QFile::remove(path);
    return whole ? times : WindowTimes{};
}

qint64 Median(std::vector<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// dd runs this many times in a row at its turn: the first after curl or NUV, the others after dd.
constexpr int kDdRunsPerTurn = 3;

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    nuv::setUpLibraries();  // before any thread, as the program does
    QApplication app(argc, argv);
    const std::uint64_t size = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1ull << 30;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;

    FeedServer server;
    server.start();
    const QString url = QString::fromStdString(server.baseUrl() + "/bytes/" + std::to_string(size));
    // Beside the build, on the same disk for both clients.
    QTemporaryDir folder(QDir::currentPath() + "/download_bench-XXXXXX");
    if (!folder.isValid()) {
        std::fprintf(stderr, "cannot make a folder for the downloads\n");
        return 1;
    }
    const QString target = folder.filePath("bench.bin");
    DownloadWindow window;

    std::vector<qint64> curlWritten, curlOnDisk, nuvLastByte, nuvDone, ddOnDisk;
    qint64 longestTickGap = 0, curlTickGap = 0;
    for (int round = 0; round < rounds; ++round) {
        // Take turns at going first, so nobody always meets a warmer page cache or a busier disk.
        for (int turn = 0; turn < 3; ++turn) {
            const int who = (turn + round) % 3;
            if (who == 2) {
                for (int run = 0; run < kDdRunsPerTurn; ++run) {
                    const qint64 dd = DdMs(target, size);
                    if (dd < 0)
                        return std::fprintf(stderr, "dd failed\n"), 1;
                    ddOnDisk.push_back(dd);
                    std::printf("round %d  dd conv=fdatasync %8.1f MiB/s\n", round + 1, MiBPerSecond(size, dd));
                }
            } else if (who == 0) {
                const CurlTimes curl = CurlMs(url, target, size);
                if (curl.onDisk < 0)
                    return std::fprintf(stderr, "curl download failed\n"), 1;
                curlWritten.push_back(curl.written);
                curlOnDisk.push_back(curl.onDisk);
                curlTickGap = std::max(curlTickGap, curl.longestTickGap);
                std::printf("round %d  curl -o %8.1f MiB/s, with fdatasync %8.1f MiB/s, longest tick gap %lld ms\n",
                            round + 1, MiBPerSecond(size, curl.written), MiBPerSecond(size, curl.onDisk),
                            static_cast<long long>(curl.longestTickGap));
            } else {
                const WindowTimes nuv = WindowMs(window, url, target, size);
                if (nuv.done < 0 || nuv.lastByte < 0)
                    return std::fprintf(stderr, "NUV download failed\n"), 1;
                nuvLastByte.push_back(nuv.lastByte);
                nuvDone.push_back(nuv.done);
                longestTickGap = std::max(longestTickGap, nuv.longestTickGap);
                std::printf(
                    "round %d  NUV     %8.1f MiB/s to the last byte, %8.1f MiB/s to \"completed\", "
                    "longest tick gap %lld ms\n",
                    round + 1, MiBPerSecond(size, nuv.lastByte), MiBPerSecond(size, nuv.done),
                    static_cast<long long>(nuv.longestTickGap));
            }
            std::fflush(stdout);
        }
    }
    const auto ratio = [](qint64 reference, qint64 ours) {
        return static_cast<double>(reference) / static_cast<double>(ours);
    };
    std::printf("\n%llu bytes, %d rounds, medians in MiB/s:\n", static_cast<unsigned long long>(size), rounds);
    std::printf("  curl -o             %8.1f\n", MiBPerSecond(size, Median(curlWritten)));
    std::printf("  curl -o + fdatasync %8.1f\n", MiBPerSecond(size, Median(curlOnDisk)));
    std::printf("  NUV to last byte    %8.1f   ratio to curl -o %.3f\n", MiBPerSecond(size, Median(nuvLastByte)),
                ratio(Median(curlWritten), Median(nuvLastByte)));
    std::printf("  NUV to \"completed\"  %8.1f   ratio to curl -o %.3f, to curl -o + fdatasync %.3f\n",
                MiBPerSecond(size, Median(nuvDone)), ratio(Median(curlWritten), Median(nuvDone)),
                ratio(Median(curlOnDisk), Median(nuvDone)));
    const auto [fastestDd, slowestDd] = std::minmax_element(ddOnDisk.begin(), ddOnDisk.end());
    std::printf(
        "  dd conv=fdatasync   %8.1f   median of %zu runs, from %.1f to %.1f: the disk's own speed, for scale\n",
        MiBPerSecond(size, Median(ddOnDisk)), ddOnDisk.size(), MiBPerSecond(size, *slowestDd),
        MiBPerSecond(size, *fastestDd));
    std::printf(
        "longest gap between 10 ms ticks on the GUI thread: %lld ms during NUV's transfers, %lld ms "
        "while curl ran\n",
        static_cast<long long>(longestTickGap), static_cast<long long>(curlTickGap));
    std::printf("peak RSS of this process (server thread included, curl excluded): %ld KiB\n", PeakRssKiB());
    return 0;
}
