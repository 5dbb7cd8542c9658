// SPDX-License-Identifier: GPL-3.0-or-later

// How long the GUI thread goes without running its event loop while the main window waits on the
// network: the largest gap between ticks of a 10 ms timer during (b) a Reload of a 10,000-item
// feed and (c) a Select whose HEAD probe gets no answer until the stall rule gives up.
// Usage: wait_latency_bench [items] [stall seconds]   (default: 10000 5)
#include "BenchmarkFeed.h"
#include "FeedServer.h"
#include "TickGaps.h"
#include "platform/net/LibraryInit.h"
#include "platform/player/NumericLocale.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace nuv;

namespace {

// Answers each message box with OK as soon as it shows, and keeps its text.
class BoxCloser {
public:
    BoxCloser()
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                texts << box->text();
                box->accept();
            }
        });
        timer_.start(5);
    }
    QStringList texts;

private:
    QTimer timer_;
};

void Report(const char* what, const TickGaps& gaps, const QStringList& texts)
{
    std::printf("%-34s largest gap %7.1f ms   (%d ticks in %.0f ms)%s%s\n", what, gaps.largestMs(), gaps.ticks(),
                gaps.elapsedMs(), texts.isEmpty() ? "" : "   box: ",
                texts.isEmpty() ? "" : texts.join(" | ").left(60).replace('\n', ' ').toUtf8().constData());
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    nuv::setUpLibraries();  // before any thread, as the program does
    QApplication app(argc, argv);
    nuv::setNumericLocale();
    const int items = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    const int stallSeconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    tools::FeedServer server;
    server.start();
    const std::string silent = server.baseUrl() + "/silent.mp3";
    server.misbehave("/silent.mp3", {.stallBeforeHeaders = true});
    server.setBody("/rss/1.xml", benchmarkFeed(1, [&](int) { return silent; }));

    MainSettings settings;
    settings.feedUrl = QString::fromStdString(server.feedUrl());
    settings.audioOutput = "null";
    settings.timeouts.stall = std::chrono::seconds(stallSeconds);
    MainWindow window(settings);
    window.show();
    auto* reload = window.findChild<QPushButton*>("reloadButton");
    auto* select = window.findChild<QPushButton*>("selectButton");
    auto* list = window.findChild<QComboBox*>("episodeList");

    server.setBody("/rss/1.xml", benchmarkFeed(items, [&](int) { return silent; }));
    for (int round = 0; round < 3; ++round) {
        BoxCloser boxes;
        const TickGaps gaps;
        reload->click();
        Report(("(b) Reload, " + std::to_string(list->count()) + " items").c_str(), gaps, boxes.texts);
    }
    {
        BoxCloser boxes;
        const TickGaps gaps;
        select->click();  // the probe's failure box is answered inside the handler
        Report(("(c) Select, probe stalled " + std::to_string(stallSeconds) + " s").c_str(), gaps, boxes.texts);
    }
    return 0;
}
