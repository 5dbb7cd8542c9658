// SPDX-License-Identifier: GPL-3.0-or-later

#include "FeedServer.h"
#include "platform/desktop/AppInfo.h"
#include "platform/gui/RunOffGuiThread.h"
#include "platform/net/DownloadService.h"
#include "support/Controls.h"
#include "support/DialogScript.h"
#include "support/QtPrinting.h"
#include "ui/Dialogs.h"
#include "ui/DownloadWindow.h"
#include "ui/MainWindow.h"
#include "ui/QuitSignals.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <atomic>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <tuple>

using namespace nuv;
using nuv::tools::FeedServer;
using nuv::tools::Misbehaviour;

namespace {

constexpr std::uint64_t MiB = 1024 * 1024;
const QString kCancelQuestion = "Do you want to cancel download?";

QLabel* progressLabel(const DownloadWindow* window)
{
    return control<QLabel>(*window, "progressLabel");
}

QProgressBar* progressBar(const DownloadWindow* window)
{
    return control<QProgressBar>(*window, "progressBar");
}

// What the dialogs said, readable in a failure message.
std::string Said(const QStringList& texts)
{
    return texts.join(" | ").toStdString();
}

TEST(DownloadWindow, IsASmallToolWindowCentredOverTheMainWindow)
{
    QWidget main;
    main.setGeometry(300, 200, 590, 68);
    main.show();
    DownloadWindow download(&main);
    download.start({}, {}, {});  // nothing to transfer: the window only shows

    EXPECT_TRUE(download.isVisible());
    EXPECT_FALSE(download.busy());
    EXPECT_EQ(download.windowTitle().toStdString(), "Download");
    EXPECT_TRUE(download.windowFlags().testFlag(Qt::Tool));
    EXPECT_FALSE(download.windowFlags() & (Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint));
    ASSERT_NE(download.windowHandle(), nullptr);
    EXPECT_EQ(download.windowHandle()->transientParent(), main.windowHandle()) << "placed over its parent";
    EXPECT_EQ(download.size(), QSize(260, 33));
    EXPECT_EQ(download.frameGeometry().center(), main.frameGeometry().center());
    EXPECT_EQ(progressLabel(&download)->pos(), QPoint(0, 1));
    EXPECT_EQ(progressLabel(&download)->text().toStdString(), "Downloading...");
    EXPECT_EQ(progressBar(&download)->geometry(), QRect(0, 15, 260, 18));
    EXPECT_EQ(progressBar(&download)->value(), 0);

    DialogScript dialogs;
    dialogs.press(QMessageBox::No);  // answers a question that must not come, so that it cannot hang the test
    download.close();                // no transfer: it simply hides
    EXPECT_FALSE(download.isVisible());
    EXPECT_TRUE(dialogs.texts().isEmpty());
}

// Every transfer starts from an empty bar, named after its file; an empty name keeps the captions.
TEST(DownloadWindow, StartNamesTheWindowAndShowsTheProgress)
{
    FeedServer server;
    server.start();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString url = QString::fromStdString(server.baseUrl() + "/bytes/3145728");
    DownloadWindow download;
    QSignalSpy finished(&download, &DownloadWindow::finished);
    DialogScript dialogs;
    dialogs.press(QMessageBox::Ok).press(QMessageBox::Ok);

    download.start(url, folder.filePath("a.bin"), "a.bin");
    EXPECT_TRUE(download.busy());
    EXPECT_EQ(download.windowTitle().toStdString(), "Download a.bin");
    EXPECT_EQ(progressLabel(&download)->text().toStdString(), "Downloading...  ");
    download.start(url, folder.filePath("b.bin"), "b.bin");  // busy: ignored
    ASSERT_TRUE(finished.wait(60'000));
    EXPECT_EQ(finished.at(0).at(0).value<TransferResult>(), TransferResult::Completed);
    EXPECT_FALSE(download.busy());
    EXPECT_FALSE(download.isVisible());
    EXPECT_EQ(progressBar(&download)->value(), 100);
    EXPECT_EQ(progressLabel(&download)->text().toStdString(), "Downloading... ( 3.000/3.000 MB )");
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"a.bin"});

    // Without a name the captions stay; without a length the bar and label stay.
    server.misbehave("/bytes/3145728", Misbehaviour{.noContentLength = true});
    download.start(url, folder.filePath("c.bin"), {});
    EXPECT_EQ(download.windowTitle().toStdString(), "Download a.bin");
    EXPECT_EQ(progressBar(&download)->value(), 0);
    ASSERT_TRUE(finished.wait(60'000));
    EXPECT_EQ(progressBar(&download)->value(), 0);
    EXPECT_EQ(progressLabel(&download)->text().toStdString(), "Downloading... ( 3.000/3.000 MB )");
    EXPECT_EQ(QFile(folder.filePath("c.bin")).size(), 3145728);
    EXPECT_EQ(Said(dialogs.texts()), Said({"Download completed.", "Download completed."}));
}

// While the transfer waits to try again, the label counts the seconds down and the bar keeps its
// place; once bytes flow again, the label shows the progress again.
TEST(DownloadWindow, WhileItWaitsToTryAgainTheLabelSaysSo)
{
    FeedServer server;
    server.start();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    server.faults().flaky("/episode.mp3", {.body = std::string(2 * MiB, 'x'), .etag = "\"v1\"", .dropsAt = {MiB}});
    DownloadWindow download(nullptr, NetTimeouts{.retryPause = std::chrono::seconds(2)});
    QSignalSpy finished(&download, &DownloadWindow::finished);
    DialogScript dialogs;
    dialogs.press(QMessageBox::Ok);
    QStringList labels;    // each text the label showed, in turn
    QList<int> waitingAt;  // the bar's place while the label said it waits
    const auto look = [&] {
        const QString text = progressLabel(&download)->text();
        if (labels.isEmpty() || labels.back() != text)
            labels << text;
        if (text.startsWith("Reconnecting"))
            waitingAt << progressBar(&download)->value();
    };
    QTimer sample;
    QObject::connect(&sample, &QTimer::timeout, look);
    sample.start(5);

    download.start(QString::fromStdString(server.baseUrl() + "/episode.mp3"), folder.filePath("a.bin"), "a.bin");
    ASSERT_TRUE(finished.wait(60'000));
    sample.stop();
    look();  // the last report and the end may come in one pass of the event loop, between samples

    EXPECT_EQ(finished.at(0).at(0).value<TransferResult>(), TransferResult::Completed);
    const QStringList countdown = labels.filter("Reconnecting in");
    EXPECT_EQ(countdown, QStringList({"Reconnecting in 2 s…", "Reconnecting in 1 s…"}))
        << labels.join(" | ").toStdString();
    ASSERT_FALSE(waitingAt.isEmpty());
    EXPECT_EQ(waitingAt, QList<int>(waitingAt.size(), 50)) << "the bar stays where the drop left it";
    EXPECT_EQ(labels.back().toStdString(), "Downloading... ( 2.000/2.000 MB )");
    EXPECT_LT(labels.indexOf("Reconnecting in 1 s…"), labels.size() - 1);
}

std::string GeneratedBody(std::uint64_t size)
{
    std::string body(size, '\0');
    for (std::uint64_t i = 0; i < size; ++i)
        body[i] = FeedServer::byteAt(i);
    return body;
}

// Answers the cancel question with `button` only once `ready` says so, keeping it open until then,
// and calls `whileOpen` every 10 ms that the question stays open.
class HeldAnswer : public QObject {
public:
    HeldAnswer(QMessageBox::StandardButton button, std::function<bool()> ready, std::function<void()> whileOpen = {})
    {
        connect(&timer_, &QTimer::timeout, this, [=, this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (answered_ || !box || box->text() != kCancelQuestion)
                return;
            if (whileOpen)
                whileOpen();
            if (ready()) {
                answered_ = true;
                box->button(button)->click();
            }
        });
        timer_.start(10);
    }
    bool answered() const { return answered_; }

private:
    QTimer timer_;
    bool answered_ = false;
};

// The main window over a feed of one episode, with the download window beside it as at start-up.
class DownloadFlow : public ::testing::Test {
protected:
    static constexpr std::uint64_t kSize = 2 * MiB;
    const std::string kMedia = "/media/episode.mp3";

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        server.start();
        server.setBody(kMedia, body, "audio/mpeg");
        server.setBody("/rss/1.xml", "<rss><channel><item><title>One</title><enclosure url='" + server.baseUrl() +
                                         kMedia + "'/></item></channel></rss>");
        MainSettings settings;
        settings.feedUrl = QString::fromStdString(server.feedUrl());
        settings.audioOutput = "null";
        // One more try after a drop that brought nothing new, taken up at once.
        settings.timeouts = {.connect = std::chrono::seconds(5),
                             .stall = std::chrono::seconds(2),
                             .retries = 1,
                             .retryPause = std::chrono::milliseconds(10)};
        window = std::make_unique<MainWindow>(settings);
        download = control<DownloadWindow>(*window, "downloadWindow");
        downloadButton = control<QPushButton>(*window, "downloadButton");
        episodeList = control<QComboBox>(*window, "episodeList");
    }

    void TearDown() override
    {
        const QPointer<DownloadWindow> downloadWindow = download;
        window.reset();
        EXPECT_TRUE(downloadWindow.isNull()) << "the download window goes with the main window";
    }

    // Presses Download as a user would; when that started a transfer, waits for its result
    // (shown and acknowledged). Nothing when no transfer started.
    std::optional<TransferResult> clickDownload()
    {
        QSignalSpy finished(download, &DownloadWindow::finished);
        downloadButton->click();
        if (!download->busy())
            return std::nullopt;
        if (!finished.wait(60'000))
            return std::nullopt;
        return finished.at(0).at(0).value<TransferResult>();
    }

    QString Target() const { return folder.filePath("episode.mp3"); }
    QStringList Entries() const { return QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot); }
    static QByteArray Read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    bool HasNewBody() const { return Read(Target()).toStdString() == body; }
    void PutOldFile() const
    {
        QFile file(Target());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old");
    }
    // Long enough for many reports, so that the tests can act in the middle of the transfer. The
    // reports reach the window late when its thread is slow (a loaded machine, a sanitizer build), so
    // a test that must act before the end gives the transfer seconds, not a fraction of one.
    void Pace(std::uint64_t bytesPerSecond = MiB)
    {
        server.misbehave(kMedia, Misbehaviour{.bytesPerSecond = bytesPerSecond});
    }

    // Runs `act` once the bar has moved for the n-th time short of full.
    void DuringReport(int n, std::function<void()> act)
    {
        auto seen = std::make_shared<int>(0);
        QObject::connect(progressBar(download), &QProgressBar::valueChanged, download, [=, this](int value) {
            if (value > 0 && value < 100 && ++*seen == n)
                QTimer::singleShot(0, download, act);
        });
    }

    // Presses Download from within the application's event loop and returns its exit status once
    // something ends the program; nullopt when nothing did within a minute.
    std::optional<int> clickDownloadUntilTheProgramEnds()
    {
        bool timedOut = false;
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            timedOut = true;
            QCoreApplication::exit(1);
        });
        watchdog.start(60'000);
        QTimer::singleShot(0, window.get(), [this] { downloadButton->click(); });
        const int exitCode = QApplication::exec();
        return timedOut ? std::nullopt : std::optional<int>(exitCode);
    }

    int Gets() const
    {
        int gets = 0;
        for (const auto& request : server.requests())
            gets += request.method == "GET" && request.path == kMedia;
        return gets;
    }

    const std::string body = GeneratedBody(kSize);
    FeedServer server;
    QTemporaryDir folder;
    std::unique_ptr<MainWindow> window;
    DownloadWindow* download = nullptr;
    QPushButton* downloadButton = nullptr;
    QComboBox* episodeList = nullptr;
};

TEST_F(DownloadFlow, ProposesTheNameInTheProgramFolderAndSavesTheEpisode)
{
    DialogScript dialogs;
    dialogs.chooseFile(Target()).press(QMessageBox::Ok);

    EXPECT_EQ(clickDownload(), TransferResult::Completed);

    EXPECT_EQ(dialogs.fileDialogProposals(), (QStringList{QDir(programFolder()).absolutePath(), "episode.mp3"}));
    EXPECT_EQ(Said(dialogs.texts()), Said({"", "Download completed."}));
    EXPECT_EQ(dialogs.seen().back().caption, "NUV");
    EXPECT_EQ(dialogs.pending(), 0);
    EXPECT_TRUE(HasNewBody());
    EXPECT_EQ(Entries(), QStringList{"episode.mp3"});
    EXPECT_EQ(download->windowTitle().toStdString(), "Download episode.mp3");
    EXPECT_EQ(progressBar(download)->value(), 100);
    EXPECT_EQ(progressLabel(download)->text().toStdString(), "Downloading... ( 2.000/2.000 MB )");
    EXPECT_FALSE(download->isVisible());
    EXPECT_FALSE(download->busy());
}

// The file dialog keeps no history: after a download the user's configuration folder holds nothing.
TEST_F(DownloadFlow, NothingIsStoredButTheEpisode)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    DialogScript dialogs;
    dialogs.chooseFile(Target()).press(QMessageBox::Ok);

    EXPECT_EQ(clickDownload(), TransferResult::Completed);

    QStringList stored;
    for (QDirIterator it(home.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                         QDirIterator::Subdirectories);
         it.hasNext();)
        stored << it.next();
    EXPECT_EQ(stored, QStringList());
    EXPECT_EQ(Entries(), QStringList{"episode.mp3"});
}

// Hosts often answer an episode's address with a redirect to where the file is kept; the name
// proposed is still the one in the feed.
TEST_F(DownloadFlow, ARedirectedEpisodeIsSavedUnderTheNameInTheFeed)
{
    server.setBody("/cdn/7f3a9c", body, "audio/mpeg");
    server.misbehave(kMedia, Misbehaviour{.redirectTo = "/cdn/7f3a9c"});
    DialogScript dialogs;
    dialogs.chooseFile(Target()).press(QMessageBox::Ok);

    EXPECT_EQ(clickDownload(), TransferResult::Completed);

    EXPECT_EQ(dialogs.fileDialogProposals(), (QStringList{QDir(programFolder()).absolutePath(), "episode.mp3"}));
    EXPECT_EQ(Said(dialogs.texts()), Said({"", "Download completed."}));
    EXPECT_TRUE(HasNewBody());
}

// An enclosure address with a space, written relative to the feed: the check and the transfer
// ask for it as a browser reads it, and the name proposed is the one written in the feed.
TEST_F(DownloadFlow, AnOddAddressIsFetchedAsBrowsersReadItUnderTheNameWritten)
{
    server.setBody("/media/my episode.mp3", body, "audio/mpeg");
    server.setBody("/rss/1.xml",
                   "<rss><channel><item><title>One</title><enclosure url=' ../media/my episode.mp3'/>"
                   "</item></channel></rss>");
    control<QPushButton>(*window, "reloadButton")->click();
    server.clearRequests();
    const QString target = folder.filePath("my episode.mp3");
    DialogScript dialogs;
    dialogs.chooseFile(target).press(QMessageBox::Ok);

    EXPECT_EQ(clickDownload(), TransferResult::Completed);

    EXPECT_EQ(dialogs.fileDialogProposals(), (QStringList{QDir(programFolder()).absolutePath(), "my episode.mp3"}));
    EXPECT_EQ(Said(dialogs.texts()), Said({"", "Download completed."}));
    EXPECT_EQ(Read(target).toStdString(), body);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "HEAD");
    for (const auto& request : requests)
        EXPECT_EQ(request.path, "/media/my%20episode.mp3");
}

TEST_F(DownloadFlow, AnExistingFileIsReplacedOnlyAfterYes)
{
    PutOldFile();
    const QString question = "episode.mp3 is exists already. \n\nDo you want to overwrite?";
    {
        DialogScript dialogs;
        dialogs.chooseFile(Target()).press(QMessageBox::No);
        EXPECT_EQ(clickDownload(), std::nullopt);
        ASSERT_EQ(dialogs.seen().size(), 2u);
        EXPECT_EQ(dialogs.seen()[1].caption, "File Duplicate");
        EXPECT_EQ(dialogs.seen()[1].text, question);
        EXPECT_EQ(Read(Target()), "old");
        EXPECT_EQ(Gets(), 0);
        EXPECT_FALSE(download->isVisible());
    }
    DialogScript dialogs;
    dialogs.chooseFile(Target()).press(QMessageBox::Yes).press(QMessageBox::Ok);
    EXPECT_EQ(clickDownload(), TransferResult::Completed);
    EXPECT_EQ(Said(dialogs.texts()), Said({"", question, "Download completed."}));
    EXPECT_TRUE(HasNewBody());
    EXPECT_EQ(Entries(), QStringList{"episode.mp3"});
}

TEST_F(DownloadFlow, NothingHappensWithoutASelectionOrAChosenFile)
{
    DialogScript dialogs;
    dialogs.press(QMessageBox::Ok).chooseFile("");
    episodeList->setCurrentIndex(-1);
    EXPECT_EQ(clickDownload(), std::nullopt);
    episodeList->setCurrentIndex(0);
    EXPECT_EQ(clickDownload(), std::nullopt);

    EXPECT_EQ(Said(dialogs.texts()), Said({"Fail to download.", ""}));
    EXPECT_EQ(dialogs.pending(), 0);
    EXPECT_EQ(Gets(), 0);
    EXPECT_TRUE(Entries().isEmpty());
    EXPECT_FALSE(download->isVisible());
}

TEST_F(DownloadFlow, AFailedTransferSaysSoAndKeepsTheOldFile)
{
    PutOldFile();
    // Each answer, the second try's included, fails the same way and brings nothing; the last
    // try's reason is shown. libcurl's own reason changes its wording between versions: it is
    // checked for the bytes missing.
    const std::tuple<Misbehaviour, QString, bool> failures[] = {
        {{.resetAfter = 0}, "2097152", true},
        {{.stallAfter = 0}, "The server sent nothing for 2 s.", false},
    };
    for (const auto& [how, reason, libraryWords] : failures) {
        server.misbehave(kMedia, how);
        DialogScript dialogs;
        dialogs.chooseFile(Target()).press(QMessageBox::Yes).press(QMessageBox::Ok);
        const auto result = clickDownload();
        EXPECT_TRUE(result && *result != TransferResult::Completed && *result != TransferResult::Cancelled);
        EXPECT_EQ(dialogs.texts().back().toStdString(), "Download failed.");
        const QString details = dialogs.seen().back().details;
        EXPECT_TRUE(libraryWords ? details.contains(reason) : details == reason)
            << details.toStdString() << ": the reason is behind Show Details";
        EXPECT_EQ(Read(Target()), "old");
        EXPECT_EQ(Entries(), QStringList{"episode.mp3"});
        EXPECT_FALSE(download->isVisible());
    }
}

// The check's announced length goes with the transfer: a body with neither a length nor chunks
// that ends with the connection before it is a drop, and the rest is fetched.
TEST_F(DownloadFlow, ABodyEndingBeforeTheChecksLengthIsResumed)
{
    server.faults().flaky(kMedia, {.body = body, .dropsAt = {MiB}, .closeDelimited = true});
    DialogScript dialogs;
    dialogs.chooseFile(Target()).press(QMessageBox::Ok);

    EXPECT_EQ(clickDownload(), TransferResult::Completed);

    EXPECT_EQ(Said(dialogs.texts()), Said({"", "Download completed."}));
    EXPECT_TRUE(HasNewBody());
    EXPECT_EQ(Gets(), 2);
}

TEST_F(DownloadFlow, ASecondClickDuringATransferIsRefused)
{
    Pace();
    DialogScript dialogs;
    dialogs.chooseFile(Target()).press(QMessageBox::Ok).press(QMessageBox::Ok);
    DuringReport(2, [this] { downloadButton->click(); });

    EXPECT_EQ(clickDownload(), TransferResult::Completed);

    EXPECT_EQ(Said(dialogs.texts()), Said({"", "Running download.", "Download completed."}));
    EXPECT_EQ(Gets(), 1);
    EXPECT_TRUE(HasNewBody());
}

TEST_F(DownloadFlow, CancelAnsweredNoGoesOnThenYesStopsAndASecondTransferStartsAfresh)
{
    Pace(MiB / 2);
    PutOldFile();
    DialogScript dialogs;
    dialogs.chooseFile(Target())
        .press(QMessageBox::Yes)  // overwrite
        .press(QMessageBox::No)
        .press(QMessageBox::Yes)
        .press(QMessageBox::Ok);
    DuringReport(2, [this] { download->close(); });
    DuringReport(4, [this] { download->close(); });

    EXPECT_EQ(clickDownload(), TransferResult::Cancelled);

    EXPECT_EQ(Said(dialogs.texts().mid(2)), Said({kCancelQuestion, kCancelQuestion, "Download canceled."}));
    EXPECT_EQ(Read(Target()), "old");
    EXPECT_EQ(Entries(), QStringList{"episode.mp3"});
    EXPECT_FALSE(download->isVisible());

    server.behave(kMedia);
    DialogScript again;
    again.chooseFile(Target()).press(QMessageBox::Yes).press(QMessageBox::Ok);
    EXPECT_EQ(clickDownload(), TransferResult::Completed);
    EXPECT_EQ(again.texts().back().toStdString(), "Download completed.");
    EXPECT_TRUE(HasNewBody());
}

// The question does not pause the transfer: while it stays open the bytes keep arriving and the
// window shows them; No then lets the transfer finish.
TEST_F(DownloadFlow, TheCancelQuestionLeftOpenDoesNotPauseTheTransfer)
{
    Pace(MiB);
    DialogScript dialogs;
    dialogs.chooseFile(Target());
    std::set<QString> labelsWhileOpen;
    std::set<int> barWhileOpen;
    HeldAnswer no(
        QMessageBox::No, [&] { return labelsWhileOpen.size() >= 3 && barWhileOpen.size() >= 3; },
        [&] {
            labelsWhileOpen.insert(progressLabel(download)->text());
            barWhileOpen.insert(progressBar(download)->value());
        });
    DuringReport(2, [&] {
        download->close();
        dialogs.press(QMessageBox::Ok);  // the result, once the question is gone
    });

    EXPECT_EQ(clickDownload(), TransferResult::Completed);

    EXPECT_TRUE(no.answered());
    EXPECT_GE(labelsWhileOpen.size(), 3u);
    EXPECT_EQ(Said(dialogs.texts()), Said({"", "Download completed."}));
    EXPECT_TRUE(HasNewBody());
    EXPECT_EQ(Entries(), QStringList{"episode.mp3"});
}

// A transfer that ends while the question is open keeps its result: the file is saved, and the
// result is shown once the question has been answered, even with Yes.
TEST_F(DownloadFlow, ATransferThatEndsWhileTheQuestionIsOpenStillCompletes)
{
    Pace(4 * MiB);
    DialogScript dialogs;
    dialogs.chooseFile(Target());
    // Answered once the transfer has told the window its end.
    HeldAnswer yes(QMessageBox::Yes, [this] { return !download->findChild<DownloadService*>()->isRunning(); });
    DuringReport(1, [&] {
        download->close();
        dialogs.press(QMessageBox::Ok);
    });

    EXPECT_EQ(clickDownload(), TransferResult::Completed);

    EXPECT_TRUE(yes.answered());
    EXPECT_EQ(Said(dialogs.texts()), Said({"", "Download completed."}));
    EXPECT_TRUE(HasNewBody());
    EXPECT_FALSE(download->isVisible());
}

// A transfer that ends while the program waits, or while a question is open, shows its result once
// that wait or question has ended, not inside it. Each wait lasts until the window has been told of
// the end of the transfer.
TEST_F(DownloadFlow, AResultIsNeverShownInsideAWaitOrAQuestion)
{
    auto* service = download->findChild<DownloadService*>();
    std::atomic<bool> ended = false;
    QObject::connect(service, &DownloadService::finished, [&] { ended = true; });
    struct Wait {
        const char* what;
        std::function<void()> run;
        QStringList shown;  // the boxes as they came; " during the wait" marks one that came inside it
    };
    const Wait waits[] = {
        {"a wait off the GUI thread",
         [&] {
             runOffGuiThread([&] {
                 while (!ended)
                     std::this_thread::sleep_for(std::chrono::milliseconds(10));
             });
         },
         {"Download completed."}},
        {"a question",
         [&] { Dialogs::askYesNo("Exit?", Dialogs::Icon::Confirmation); },
         {"Exit?", "Download completed."}},
        {"the file dialog",
         [&] { Dialogs::chooseFile(window.get(), folder.path(), "other.mp3"); },
         {"file dialog", "Download completed."}},
    };
    for (const Wait& wait : waits) {
        SCOPED_TRACE(wait.what);
        ended = false;
        bool waiting = false;
        QStringList shown;
        QTimer answers;
        QObject::connect(&answers, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                if (box->text() == "Exit?" && !ended)
                    return;  // held open until the transfer has ended
                shown << box->text() + (waiting && box->text() != "Exit?" ? " during the wait" : "");
                box->button(box->text() == "Exit?" ? QMessageBox::No : QMessageBox::Ok)->click();
            } else if (auto* dialog = qobject_cast<QDialog*>(modal); dialog && ended) {
                shown << "file dialog";
                dialog->reject();
            }
        });
        answers.start(10);
        download->start(QString::fromStdString(server.baseUrl() + kMedia), Target(), "episode.mp3");

        waiting = true;
        wait.run();
        waiting = false;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !download->busy(); }, 60'000));

        EXPECT_TRUE(ended);
        EXPECT_EQ(shown, wait.shown);
        QFile::remove(Target());
    }
}

// Yes to "Exit?" while a transfer runs: the transfer stops at once, nothing is left and nothing
// more is said, and the application's event loop ends.
TEST_F(DownloadFlow, QuittingDuringATransferEndsTheProgramCleanly)
{
    Pace(MiB / 4);
    window->show();
    DialogScript dialogs;
    dialogs.chooseFile(Target()).press(QMessageBox::Yes);
    DuringReport(2, [this] { window->close(); });
    EXPECT_EQ(clickDownloadUntilTheProgramEnds(), 0);
    EXPECT_EQ(Said(dialogs.texts()), Said({"", "Exit?"}));
    EXPECT_TRUE(Entries().isEmpty());
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(download->isVisible());
    EXPECT_FALSE(download->busy());
}

// The system's quit signals end the program the same way without a question: the transfer stops,
// nothing is left at the chosen path, not even the file being written, and the event loop ends
// with status 0. Each signal runs in a process of its own, as quitting ends the requests for good.
class QuitSignal : public DownloadFlow, public ::testing::WithParamInterface<int> {};

TEST_P(QuitSignal, EndsTheProgramCleanlyWithoutAsking)
{
    Pace(MiB / 4);
    window->show();
    QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::arrived, window.get(), &MainWindow::quitWithoutAsking);
    DialogScript dialogs;
    dialogs.chooseFile(Target()).press(QMessageBox::Yes);  // a question that must not come
    DuringReport(2, [] { std::raise(GetParam()); });
    EXPECT_EQ(clickDownloadUntilTheProgramEnds(), 0);
    EXPECT_EQ(Said(dialogs.texts()), Said({""})) << "only the file dialog";
    EXPECT_TRUE(Entries().isEmpty()) << Entries().join(", ").toStdString();
    EXPECT_FALSE(download->isVisible());
    EXPECT_FALSE(download->busy());
}

INSTANTIATE_TEST_SUITE_P(DownloadFlow, QuitSignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(sigabbrev_np(info.param));
                         });

}  // namespace
