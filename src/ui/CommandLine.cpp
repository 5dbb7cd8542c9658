// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/CommandLine.h"

#include "core/PodcastLink.h"
#include "platform/desktop/AppInfo.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

namespace nuv {

namespace {

// Decides from the command line whether the program runs, and with which feed, or only prints
// something and ends. answerWithoutWindows() comes first, with a short-lived QCoreApplication, and
// settles plain help and version requests. What it leaves is read by readCommandLine() under the
// full application, and finish() prints the outcome. Both parsers are set up by describe(), so the
// help printed matches the options accepted.
const QString kHelpAll = QStringLiteral("help-all");

void describe(QCommandLineParser& parser)
{
    parser.setApplicationDescription(QStringLiteral("Lists the episodes of a podcast, plays them and downloads them."));
    // Adds --help-all along with -h and --help, which is why kHelpAll can be queried without being
    // declared here.
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(
        QStringLiteral("URL"),
        QStringLiteral(
            "The podcast's feed: an http or https address, or a podcast link (feed://, podcast://, "
            "itpc://, pcast://). Without one, NUV_FEED_URL's, else the feed this build was made for, if any."),
        QStringLiteral("[URL]"));
}

}  // namespace

CommandLine readCommandLine(const QStringList& arguments)
{
    QCommandLineParser parser;
    describe(parser);
    const QString program = QCoreApplication::applicationName();
    CommandLine result;
    // parse() only reports a failure, where process() would print and exit. Errors are looked at
    // first, so an unknown option beside --help still gives status 1.
    if (!parser.parse(arguments)) {
        result = {false, 1, {}, program + QStringLiteral(": ") + parser.errorText() + QLatin1Char('\n')};
    } else if (parser.isSet(kHelpAll)) {
        result = {false, 0};
        result.helpWithQtOptions = true;
    } else if (parser.isSet(QStringLiteral("help"))) {
        result = {false, 0, parser.helpText()};
    } else if (parser.isSet(QStringLiteral("version"))) {
        result = {false, 0, QStringLiteral("NUV %1\n").arg(programVersion())};
    } else if (parser.positionalArguments().size() > 1) {
        result = {false, 1, {}, program + QStringLiteral(": only one URL can be given.\n")};
    } else if (!parser.positionalArguments().isEmpty()) {
        // An empty address is a mistake, not "no URL". Another scheme is left for the fetch to
        // refuse, naming it.
        const GivenFeed given = readGivenFeed(parser.positionalArguments().constFirst().toStdString());
        if (given.kind == GivenFeed::Kind::Empty)
            result = {false, 1, {}, program + QStringLiteral(": the URL is empty.\n")};
        else
            result.feedUrl = QString::fromStdString(given.address);
    }
    return result;
}

std::optional<int> answerWithoutWindows(int argc, char** argv)
{
    // Only one application object may exist at a time; this one is gone on return, before a
    // QApplication is made.
    const QCoreApplication core(argc, argv);
    const CommandLine commandLine = readCommandLine(QCoreApplication::arguments());
    // A failure is not final here: "-platform offscreen" is an unknown option to this parser,
    // giving exit code 1, but QApplication removes it before the next reading.
    if (commandLine.run || commandLine.exitCode != 0 || commandLine.helpWithQtOptions)
        return std::nullopt;
    return finish(commandLine);
}

int finish(const CommandLine& commandLine)
{
    if (commandLine.helpWithQtOptions) {
        // Only Qt's own printing lists its options, and it ends the process.
        QCommandLineParser parser;
        describe(parser);
        parser.process(QCoreApplication::arguments());
    }
    // Nothing is added to the texts, so each message must bring its own line break; an empty one
    // prints nothing.
    std::fputs(commandLine.output.toLocal8Bit().constData(), stdout);
    std::fputs(commandLine.error.toLocal8Bit().constData(), stderr);
    return commandLine.exitCode;
}

}  // namespace nuv
