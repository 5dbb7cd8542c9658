// SPDX-License-Identifier: GPL-3.0-or-later

#include "FeedServer.h"
#include "core/Error.h"
#include "platform/desktop/AppInfo.h"
#include "support/Controls.h"
#include "support/QtPrinting.h"
#include "ui/CommandLine.h"
#include "ui/MainWindow.h"

#include <gtest/gtest.h>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

using namespace nuv;

namespace {

// Checks how readCommandLine turns arguments into a run decision, an exit code, a feed address and
// texts to print, and what MainWindow does with that address. The first three tests call the
// parser alone. The last two pass its feedUrl through MainSettings to a real window, once against
// a local FeedServer and once with a file address that must make the constructor throw. Each test
// builds its own server, folder and settings, so they can run in any order.
TEST(CommandLine, ReadsTheUrlAndTheOptions)
{
    const QString program = QCoreApplication::applicationName();
    const QString version = "NUV " + programVersion() + "\n";
    const struct {
        QStringList arguments;
        bool run;
        int exitCode;
        QString feedUrl;
        QString output;  // the start of it
        QString error;
    } cases[] = {
        {{"nuv"}, true, 0, "", "", ""},
        {{"nuv", "https://example.org/rss.xml"}, true, 0, "https://example.org/rss.xml", "", ""},
        {{"nuv", "itpc://example.org/rss.xml"}, true, 0, "http://example.org/rss.xml", "", ""},
        {{"nuv", "feed:https://example.org/rss.xml"}, true, 0, "https://example.org/rss.xml", "", ""},
        {{"nuv", "file:///etc/hostname"}, true, 0, "file:///etc/hostname", "", ""},
        {{"nuv", "--", "-odd.xml"}, true, 0, "-odd.xml", "", ""},
        {{"nuv", "--help"}, false, 0, "", "Usage: ", ""},
        {{"nuv", "-h", "http://example.org/rss.xml"}, false, 0, "", "Usage: ", ""},
        {{"nuv", "--version"}, false, 0, "", version, ""},
        {{"nuv", "-v"}, false, 0, "", version, ""},
        {{"nuv", "--bogus"}, false, 1, "", "", program + ": Unknown option 'bogus'.\n"},
        {{"nuv", "--bogus", "--help"}, false, 1, "", "", program + ": Unknown option 'bogus'.\n"},
        {{"nuv", "a.xml", "b.xml"}, false, 1, "", "", program + ": only one URL can be given.\n"},
        {{"nuv", " \thttps://example.org/rss.xml \n"}, true, 0, "https://example.org/rss.xml", "", ""},
        {{"nuv", "  feed://example.org/rss.xml"}, true, 0, "http://example.org/rss.xml", "", ""},
        {{"nuv", ""}, false, 1, "", "", program + ": the URL is empty.\n"},
        {{"nuv", " \t "}, false, 1, "", "", program + ": the URL is empty.\n"},
    };
    for (const auto& c : cases) {
        // Names the arguments in a failure message, since all rows share the same checks.
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const CommandLine line = readCommandLine(c.arguments);
        EXPECT_EQ(line.run, c.run);
        EXPECT_EQ(line.exitCode, c.exitCode);
        EXPECT_EQ(line.feedUrl, c.feedUrl);
        // Compares just the expected start: for "Usage: " the first seven characters of the
        // output.
        EXPECT_EQ(line.output.left(c.output.size()), c.output);
        // With nothing expected, the comparison above is left(0) against an empty string and would
        // pass for any output, so emptiness is checked separately.
        EXPECT_EQ(line.output.isEmpty(), c.output.isEmpty());
        EXPECT_EQ(line.error, c.error);
    }
}

// Qt prints it and ends the process, once the window system's application knows its options.
TEST(CommandLine, HelpAllIsLeftToQt)
{
    // Not running here is no failure: the exit code stays 0 and helpWithQtOptions carries the
    // request on.
    const CommandLine line = readCommandLine({"nuv", "--help-all"});
    EXPECT_FALSE(line.run);
    EXPECT_TRUE(line.helpWithQtOptions);
    EXPECT_EQ(line.exitCode, 0);
}

TEST(CommandLine, HelpNamesTheUrlAndTheOptions)
{
    const QString help = readCommandLine({"nuv", "--help"}).output;
    for (const char* part : {"[URL]", "feed://", "--help", "--version"})
        EXPECT_TRUE(help.contains(part)) << part << " in:\n" << help.toStdString();
}

// A podcast link on the command line lists that podcast, as the built-in feed would be listed.
TEST(CommandLine, APodcastLinkListsItsFeed)
{
    tools::FeedServer server;
    server.start();
    const QString link = QString::fromStdString("podcast://127.0.0.1:" + std::to_string(server.port()) + "/rss/1.xml");
    MainSettings settings;
    settings.feedUrl = readCommandLine({"nuv", link}).feedUrl;
    settings.audioOutput = "null";

    MainWindow window(settings);

    // No event loop runs between the constructor and this check, so the list must be filled by the
    // time the constructor returns.
    EXPECT_EQ(control<QComboBox>(window, "episodeList")->count(),
              static_cast<int>(tools::FeedServer::defaultEpisodes().size()));
    // Exactly one request means the feed was fetched once and nothing else was asked for; the
    // assertion also guards front() below.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests().front().path, "/rss/1.xml");
}

// Only http and https are fetched: a local file is never read, and the start-up failure names it.
TEST(CommandLine, AFileUrlIsNotLoaded)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile feed(folder.filePath("feed.xml"));
    ASSERT_TRUE(feed.open(QIODevice::WriteOnly));
    // The file holds a well-formed feed, so a failure to open the window cannot be put down to its
    // contents.
    feed.write(tools::FeedServer::feedXml(tools::FeedServer::defaultEpisodes(), "http://127.0.0.1:9").c_str());
    // Closing flushes QFile's buffer, so the whole feed is on disk before the window is made.
    feed.close();
    MainSettings settings;
    settings.feedUrl = readCommandLine({"nuv", "file://" + feed.fileName()}).feedUrl;
    settings.audioOutput = "null";

    try {
        MainWindow window(settings);
        ADD_FAILURE() << "the window opened";
    } catch (const Error& e) {
        const std::string message = e.what();
        // The newline belongs to the expected start: the address must end the first line, with
        // nothing added to it.
        EXPECT_TRUE(
            message.starts_with("Cannot load the episode list from file://" + feed.fileName().toStdString() + "\n"))
            << message;
    }
}

}  // namespace
