// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace nuv {

// What the command line asks of the program.
struct CommandLine {
    bool run = true;  // false: print `output` and `error`, and end with `exitCode`
    int exitCode = 0;
    QString output;                  // for standard output
    QString error;                   // for standard error
    QString feedUrl;                 // the URL given, podcast links mapped to the address to fetch; empty for none
    bool helpWithQtOptions = false;  // --help-all: the help and Qt's own options, which finish() prints
};

// Reads `nuv [options] [URL]`, `arguments` starting with the program, by Qt's conventions:
// -h/--help, --help-all, -v/--version, an unknown option or a second URL refused. Needs a QCoreApplication,
// whose name the messages carry.
CommandLine readCommandLine(const QStringList& arguments);

// Answers --help and --version, which need no display, before the window system is reached; the
// exit status when it did. Anything else waits for QApplication, which takes out Qt's own options
// (-platform, -style, …) before readCommandLine sees the rest, and knows them for --help-all.
std::optional<int> answerWithoutWindows(int argc, char** argv);

// Prints what `commandLine` says and returns its exit status.
int finish(const CommandLine& commandLine);

}  // namespace nuv
