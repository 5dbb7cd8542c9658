// SPDX-License-Identifier: GPL-3.0-or-later

#include "FeedServer.h"
#include "core/Error.h"
#include "support/DialogScript.h"
#include "support/QtPrinting.h"
#include "ui/Dialogs.h"
#include "ui/MainWindow.h"
#include "ui/StartupFailure.h"

#include <gtest/gtest.h>

using namespace nuv;

namespace {

constexpr auto kHint = "To open another podcast, run: nuv <address of its feed>";

// What the box says when the program cannot start; the feed named on the command line or not.
QString shownFor(const std::exception& failure, bool feedNamedOnCommandLine)
{
    DialogScript dialogs;
    dialogs.press(QMessageBox::Ok);
    showStartupFailure(failure, feedNamedOnCommandLine);
    EXPECT_EQ(dialogs.seen().size(), 1u);
    return dialogs.seen().empty() ? QString() : dialogs.seen().front().caption + "|" + dialogs.seen().front().text;
}

// Whatever kept the feed from being listed, the reason is shown as before, and one line more
// tells someone who named no feed how to name one.
TEST(StartupFailure, AFeedThatCannotBeListedAddsHowToOpenAnother)
{
    tools::FeedServer server;
    server.start();
    server.setBody("/broken.xml",
                   "<rss><channel><item><title>A<!-- c --></title><enclosure url='http://x/1'/>"
                   "</item></channel></rss>");
    for (const std::string path : {"/missing.xml", "/broken.xml"}) {
        SCOPED_TRACE(path);
        MainSettings settings;
        settings.feedUrl = QString::fromStdString(server.baseUrl() + path);
        settings.audioOutput = "null";
        try {
            MainWindow window(settings);
            ADD_FAILURE() << "the window opened";
        } catch (const std::exception& failure) {
            const QString reason = QString::fromUtf8(failure.what());
            EXPECT_EQ(shownFor(failure, false), "NUV|" + reason + "\n" + kHint);
            EXPECT_EQ(shownFor(failure, true), "NUV|" + reason) << "the user already knows how";
            EXPECT_FALSE(reason.contains(kHint));
        }
    }
}

TEST(StartupFailure, OtherFailuresTellNoMore)
{
    Dialogs::setApplicationTitle("NUV");
    EXPECT_EQ(shownFor(Error("The network library could not be started."), false),
              "NUV|The network library could not be started.");
}

}  // namespace
