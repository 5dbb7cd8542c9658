// SPDX-License-Identifier: GPL-3.0-or-later

// Where the file dialog opens and what it proposes.
#include "FeedServer.h"
#include "support/Controls.h"
#include "support/DialogScript.h"
#include "ui/MainWindow.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>

#include <memory>

using namespace nuv;

namespace {

class SaveFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch.isValid());
        ASSERT_TRUE(QDir().mkpath(Home()));
        qputenv("HOME", Home().toUtf8());
        qputenv("XDG_CONFIG_HOME", (scratch.path() + "/config").toUtf8());
        server.start();
    }

    void TearDown() override
    {
        QFile::setPermissions(scratch.path() + "/bin", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString Home() const { return scratch.path() + "/home"; }

    // A program folder the user cannot write to, as /usr/bin is for an installed program. Root
    // writes anywhere on a writable file system, so it gets a folder below a plain file.
    QString ReadOnlyProgramFolder() const
    {
        const QString folder = scratch.path() + "/bin";
        EXPECT_TRUE(QDir().mkpath(folder));
        if (::geteuid() != 0) {
            EXPECT_TRUE(
                QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
            return folder + "/";
        }
        QFile plain(folder + "/nuv");
        EXPECT_TRUE(plain.open(QIODevice::WriteOnly));
        return plain.fileName() + "/";
    }

    // Presses Download on a feed whose one episode is at `path`, cancels the file dialog, and
    // returns the folder and the name it proposed.
    QStringList Proposal(const QString& programFolder, const std::string& path = "/media/episode.mp3")
    {
        server.setBody(path, "audio", "audio/mpeg");
        server.setBody("/rss/1.xml", "<rss><channel><item><title>One</title><enclosure url='" + server.baseUrl() +
                                         path + "'/></item></channel></rss>");
        MainSettings settings;
        settings.feedUrl = QString::fromStdString(server.feedUrl());
        settings.audioOutput = "null";
        settings.programFolder = programFolder;
        MainWindow window(settings);
        DialogScript dialogs;
        dialogs.chooseFile({});
        control<QPushButton>(window, "downloadButton")->click();
        EXPECT_EQ(dialogs.pending(), 0) << "no file dialog";
        return dialogs.fileDialogProposals();
    }

    QTemporaryDir scratch;
    tools::FeedServer server;
};

TEST_F(SaveFolder, OpensInTheProgramFolderWhenTheUserCanWriteThere)
{
    const QString folder = scratch.path() + "/build/";
    ASSERT_TRUE(QDir().mkpath(folder));

    EXPECT_EQ(Proposal(folder), (QStringList{QDir(folder).absolutePath(), "episode.mp3"}));
}

TEST_F(SaveFolder, OtherwiseOpensInTheDownloadsFolderMadeIfMissing)
{
    const QString downloads = Home() + "/Downloads";
    ASSERT_FALSE(QFileInfo::exists(downloads));

    EXPECT_EQ(Proposal(ReadOnlyProgramFolder()), (QStringList{downloads, "episode.mp3"}));
    EXPECT_TRUE(QFileInfo(downloads).isDir());
}

TEST_F(SaveFolder, AndFailingThatInTheHomeFolder)
{
    // The desktop names a Downloads folder that cannot be made: its parent is a plain file.
    ASSERT_TRUE(QDir().mkpath(scratch.path() + "/config"));
    QFile userDirs(scratch.path() + "/config/user-dirs.dirs");
    ASSERT_TRUE(userDirs.open(QIODevice::WriteOnly));
    userDirs.write("XDG_DOWNLOAD_DIR=\"$HOME/plain/Downloads\"\n");
    userDirs.close();
    QFile plain(Home() + "/plain");
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();

    EXPECT_EQ(Proposal(ReadOnlyProgramFolder()), (QStringList{Home(), "episode.mp3"}));
}

// The name cannot pretend to be another: direction marks are taken out.
TEST_F(SaveFolder, TheProposedNameHoldsNoDirectionMarks)
{
    const QString folder = scratch.path() + "/build/";
    ASSERT_TRUE(QDir().mkpath(folder));

    EXPECT_EQ(Proposal(folder, "/media/talk\xE2\x80\xAE\x33pm.exe").value(1), "talk3pm.exe");
}

}  // namespace
