// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/PodcastLink.h"
#include "platform/desktop/Handover.h"
#include "platform/net/HttpClient.h"
#include "platform/net/LibraryInit.h"
#include "platform/player/NumericLocale.h"
#include "ui/CommandLine.h"
#include "ui/Dialogs.h"
#include "ui/MainWindow.h"
#include "ui/QtTranslations.h"
#include "ui/QuitSignals.h"
#include "ui/StartupFailure.h"
#include "ui/TeardownDeadline.h"

#include <malloc.h>
#include <QApplication>
#include <QIcon>
#include <QTimer>
#include <exception>

using namespace nuv;

namespace {

// The program's own feed: the environment's, else the build's; empty for none.
QString ownFeed()
{
    const QString feedOverride = qEnvironmentVariable("NUV_FEED_URL");
    return !feedOverride.isEmpty() ? feedOverride : QStringLiteral(NUV_FEED_URL);
}

// A program with a feed of its own loads at start-up the one named on the command line, else its
// own, and ends when that fails. One without opens empty, and then the one named, as Open Podcast
// would.
MainSettings installedSettings(const QString& feedArgument)
{
    MainSettings settings;
    settings.feedUrl = ownFeed().isEmpty() ? QString() : !feedArgument.isEmpty() ? feedArgument : ownFeed();
    settings.homepage = QStringLiteral(NUV_HOMEPAGE);
    settings.homepageSearch = QString::fromUtf8(NUV_HOMEPAGE_SEARCH);
    settings.desktopId = QStringLiteral(NUV_DESKTOP_ID);
    return settings;
}

}  // namespace

int main(int argc, char** argv)
{
    // The feed is parsed on a worker thread and freed before the window fills its views. With one
    // heap for every thread those views reuse the document's pages; with glibc's heap per thread
    // they stack on top of them (a 100,000-item feed peaked 290 MiB higher). Set before any thread
    // starts, as glibc fixes the number of heaps when the second one is made.
    mallopt(M_ARENA_MAX, 1);
    if (const std::optional<int> status = answerWithoutWindows(argc, argv))
        return *status;
    // Before QApplication starts the window system's threads; a failure shows once the window is made.
    setUpLibraries();
    QApplication app(argc, argv);
    TeardownDeadline deadline(std::chrono::seconds(5));
    setNumericLocale();
    installQtTranslations(app);
    // Until the window is there, a signal only has to end the start-up.
    QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::arrived, &app, [] {
        HttpClient::abandonAll();
        QCoreApplication::exit(0);
    });
    const CommandLine commandLine = readCommandLine(QApplication::arguments());
    if (!commandLine.run) {
        const int status = finish(commandLine);
        deadline.setStatus(status);
        return status;
    }
    // Beside a running NUV, the address goes to its window; the rest stays as it is.
    const GivenFeed given = readGivenFeed(commandLine.feedUrl.toStdString());
    if (given.kind == GivenFeed::Kind::Fetchable && handOver(QStringLiteral(NUV_DESKTOP_ID), commandLine.feedUrl))
        return 0;
    QGuiApplication::setDesktopFileName(QStringLiteral(NUV_DESKTOP_ID));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral(NUV_DESKTOP_ID)));
    try {
        MainWindow window(installedSettings(commandLine.feedUrl));
        QObject::connect(&quitSignals, &QuitSignals::arrived, &window, &MainWindow::quitWithoutAsking);
        if (!quitSignals.hasArrived()) {
            window.show();
            // From the event loop, which a quit signal during the load can end.
            if (ownFeed().isEmpty() && !commandLine.feedUrl.isEmpty())
                QTimer::singleShot(0, &window, [&] { window.openPodcast(commandLine.feedUrl); });
            app.exec();
        }
    } catch (const std::exception& e) {
        showStartupFailure(e, !commandLine.feedUrl.isEmpty());
    } catch (...) {
        Dialogs::showException(QString());
    }
    return 0;
}
