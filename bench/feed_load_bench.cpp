// SPDX-License-Identifier: GPL-3.0-or-later

// Times a whole feed load (a Reload click: fetch over loopback, parse, walk, fill the drop-down and
// the edit) against a bare libxml2 parse of the same bytes, in the same process, with the options the
// program's own parser uses. The adapter's parse of the bytes in memory, and that parse with the
// walk, show where the time goes.
// Usage: feed_load_bench [items ...]   (default: 10000 100000)
#include "BenchmarkFeed.h"
#include "FeedServer.h"
#include "core/Feed.h"
#include "platform/net/LibraryInit.h"
#include "platform/player/NumericLocale.h"
#include "platform/xml/XmlDocument.h"
#include "ui/MainWindow.h"

#include <libxml/parser.h>
#include <QApplication>
#include <QComboBox>
#include <QPushButton>

#include <malloc.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using namespace nuv;
using Clock = std::chrono::steady_clock;

namespace {

// The options xml/XmlParser.cpp gives libxml2: layout whitespace makes no nodes and short texts live
// in their node. libxml2's defaults keep every blank as a node, which is about twice the work.
constexpr int kProgramParseOptions =
    XML_PARSE_NOENT | XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOBLANKS | XML_PARSE_COMPACT;

// Resets the peak resident size so each phase is measured on its own.
void ResetPeakMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

long PeakMemoryKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

struct Measure {
    double medianMs;
    long peakKiB;
};

Measure Run(int repeats, const std::function<void()>& work)
{
    std::vector<double> times;
    ResetPeakMemory();
    for (int i = 0; i < repeats; ++i) {
        const auto start = Clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], PeakMemoryKiB()};
}

}  // namespace

int main(int argc, char** argv)
{
    mallopt(M_ARENA_MAX, 1);  // as the program does, so the load is measured as it runs there
    qputenv("QT_QPA_PLATFORM", "offscreen");
    nuv::setUpLibraries();  // before any thread, as the program does
    QApplication app(argc, argv);
    nuv::setNumericLocale();
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::stoi(argv[i]));
    if (sizes.empty())
        sizes = {10000, 100000};

    tools::FeedServer server;
    server.start();
    MainSettings settings;
    settings.feedUrl = QString::fromStdString(server.feedUrl());
    settings.audioOutput = "null";
    MainWindow window(settings);
    auto* reload = window.findChild<QPushButton*>("reloadButton");
    auto* episodes = window.findChild<QComboBox*>("episodeList");

    std::printf("%8s %7s %9s %9s %9s %9s %7s %10s %10s\n", "items", "MB", "bare ms", "parse ms", "+walk ms", "load ms",
                "ratio", "bare MiB", "load MiB");
    for (int items : sizes) {
        const std::string feed =
            benchmarkFeed(items, [](int i) { return "http://127.0.0.1/audio/" + std::to_string(i) + ".mp3"; });
        server.setBody("/rss/1.xml", feed);
        const int repeats = items >= 100000 ? 3 : 7;
        const Measure bare = Run(repeats, [&] {
            xmlDocPtr doc =
                xmlReadMemory(feed.data(), static_cast<int>(feed.size()), nullptr, nullptr, kProgramParseOptions);
            xmlFreeDoc(doc);
        });
        const Measure parse = Run(repeats, [&] { XmlDocument::parse(feed); });
        const Measure walk = Run(repeats, [&] { readFeed(XmlDocument::parse(feed).documentElement()); });
        const Measure load = Run(repeats, [&] { reload->click(); });
        if (episodes->count() != items) {
            std::fprintf(stderr, "listed %d items, expected %d\n", episodes->count(), items);
            return 1;
        }
        std::printf("%8d %7.1f %9.1f %9.1f %9.1f %9.1f %7.2f %10.1f %10.1f\n", items, feed.size() / 1e6, bare.medianMs,
                    parse.medianMs, walk.medianMs, load.medianMs, load.medianMs / bare.medianMs, bare.peakKiB / 1024.0,
                    load.peakKiB / 1024.0);
    }
    return 0;
}
