// SPDX-License-Identifier: GPL-3.0-or-later

// Run with LD_LIBRARY_PATH naming the folder of an unusable libmpv.so.2 (CTest does), which is found
// before the system's, as on a machine whose libmpv is broken: the player cannot start.
#include "FeedServer.h"
#include "core/Error.h"
#include "platform/player/PlayerEngine.h"
#include "support/Controls.h"
#include "support/DialogScript.h"
#include "ui/MainWindow.h"

#include <gtest/gtest.h>
#include <QComboBox>
#include <QPushButton>
#include <fstream>
#include <string>

using namespace nuv;

namespace {

// The libmpv files this process has mapped.
std::string loadedMpv()
{
    // Linux lists one line per mapping here, so a library mapped in several segments appears
    // several times in the result.
    std::ifstream maps("/proc/self/maps");
    std::string line, found;
    while (std::getline(maps, line)) {
        // The columns before the path hold no slash, so the first one in the line starts the path.
        if (line.find("/libmpv.so") != std::string::npos)
            found += line.substr(line.find('/')) + "\n";
    }
    return found;
}

TEST(UnusablePlayer, OpenFailsAndLeavesNothingOpen)
{
    tools::FeedServer server;
    server.start();
    PlayerEngine engine("null");
    // The second round checks that a failed open leaves the engine able to fail the same way
    // again, still closed.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            engine.open(QString::fromStdString(server.baseUrl() + "/audio/1.wav"));
            ADD_FAILURE() << "opened without a player";
        } catch (const Error& e) {
            EXPECT_STRNE(e.what(), "");
        }
        EXPECT_EQ(engine.state(), PlayerEngine::State::Closed);
        EXPECT_FALSE(engine.canPlay());
    }
    // Ties the failures above to the broken library: had the system's own libmpv been found first,
    // its path would lack this folder and be printed here.
    EXPECT_NE(loadedMpv().find("/unusable_mpv/"), std::string::npos) << "loaded instead:\n" << loadedMpv();
}

TEST(UnusablePlayer, SelectShowsTheSoundMessageAndTheWindowGoesOn)
{
    tools::FeedServer server;
    server.start();
    MainSettings settings;
    settings.feedUrl = QString::fromStdString(server.feedUrl());
    settings.audioOutput = "null";
    MainWindow window(settings);
    // Kept to show that a failed Select leaves the caption alone.
    const QString caption = window.windowTitle();
    ASSERT_GT(control<QComboBox>(window, "episodeList")->count(), 0);

    for (int attempt = 0; attempt < 2; ++attempt) {
        DialogScript dialogs;
        dialogs.press(QMessageBox::Ok).press(QMessageBox::Ok);
        control<QPushButton>(window, "selectButton")->click();
        // The whole list is compared, so a second message in the same attempt would fail the test
        // too.
        EXPECT_EQ(dialogs.texts(), QStringList{"MCI Initialize error\nCheck your sound system."});
        EXPECT_EQ(window.windowTitle(), caption);
    }
}

}  // namespace
