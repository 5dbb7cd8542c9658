#include "FeedServer.h"
#include "platform/AppInfo.h"
#include "support/Controls.h"
#include "support/DialogScript.h"
#include "support/QtPrinting.h"
#include "ui/DownloadWindow.h"
#include "ui/MainWindow.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <memory>

using namespace nuv;
using nuv::tools::FeedServer;
using nuv::tools::Misbehaviour;

namespace {

constexpr std::uint64_t MiB = 1024 * 1024;
const QString kCancelQuestion = "Do you want to cancel download?";

// The GUID written the usual way, laid out as COM keeps it in memory.
IID FromText(const char* text)
{
    const QUuid uuid(QString::fromLatin1(text));
    IID id{};
    for (int i = 0; i < 4; ++i)
        id.bytes[i] = static_cast<std::uint8_t>(uuid.data1 >> (8 * i));
    for (int i = 0; i < 2; ++i) {
        id.bytes[4 + i] = static_cast<std::uint8_t>(uuid.data2 >> (8 * i));
        id.bytes[6 + i] = static_cast<std::uint8_t>(uuid.data3 >> (8 * i));
    }
    for (int i = 0; i < 8; ++i)
        id.bytes[8 + i] = uuid.data4[i];
    return id;
}

TEST(TCallback, AnswersForItsTwoInterfacesAndCountsReferences)
{
    EXPECT_EQ(IID_IUnknown, FromText("{00000000-0000-0000-C000-000000000046}"));
    EXPECT_EQ(IID_IBindStatusCallback, FromText("{79EAC9C1-BAF9-11CE-8C82-00AA004BA90B}"));

    TCallback callback;
    EXPECT_EQ(callback.refCount, 1u);
    EXPECT_EQ(callback.owner, nullptr);
    for (const IID* iid : {&IID_IUnknown, &IID_IBindStatusCallback}) {
        void* object = &callback;
        const std::uint32_t before = callback.refCount;
        EXPECT_EQ(callback.QueryInterface(*iid, &object), S_OK);
        EXPECT_EQ(object, static_cast<IBindStatusCallback*>(&callback));
        EXPECT_EQ(callback.refCount, before + 1);
    }
    void* object = &callback;
    EXPECT_EQ(callback.QueryInterface(FromText("{0000010C-0000-0000-C000-000000000046}"), &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(callback.refCount, 3u);

    EXPECT_EQ(callback.AddRef(), 4u);
    EXPECT_EQ(callback.Release(), 3u);
    callback.refCount = 1;
    EXPECT_EQ(callback.Release(), 0u);  // frees nothing: the window owns the object
    EXPECT_EQ(callback.AddRef(), 1u);

    EXPECT_EQ(callback.OnStartBinding(0, nullptr), E_NOTIMPL);
    EXPECT_EQ(callback.GetPriority(nullptr), E_NOTIMPL);
    EXPECT_EQ(callback.OnLowResource(0), E_NOTIMPL);
    EXPECT_EQ(callback.OnStopBinding(S_OK, {}), E_NOTIMPL);
    EXPECT_EQ(callback.GetBindInfo(nullptr, nullptr), E_NOTIMPL);
    EXPECT_EQ(callback.OnDataAvailable(0, 0, nullptr, nullptr), E_NOTIMPL);
    EXPECT_EQ(callback.OnObjectAvailable(IID_IUnknown, nullptr), E_NOTIMPL);
}

TEST(DownloadWindow, IsASmallToolWindowCentredOverTheMainWindow)
{
    QWidget main;
    main.setGeometry(300, 200, 590, 68);
    main.show();
    DownloadWindow download(&main);
    download.show();

    EXPECT_EQ(download.windowTitle().toStdString(), "Download");
    EXPECT_TRUE(download.windowFlags().testFlag(Qt::Tool));
    EXPECT_EQ(download.size(), QSize(260, 33));
    EXPECT_EQ(download.frameGeometry().center(), main.frameGeometry().center());
    EXPECT_EQ(download.progressLabel_->pos(), QPoint(0, 1));
    EXPECT_EQ(download.progressLabel_->text().toStdString(), "Downloading...");
    EXPECT_EQ(download.progressBar_->geometry(), QRect(0, 15, 260, 18));
    EXPECT_EQ(download.progressBar_->value(), 0);

    DialogScript dialogs;
    dialogs.Press(QMessageBox::No);  // answers a question that must not come, so that it cannot hang the test
    download.close();                // no transfer: it simply hides
    EXPECT_FALSE(download.isVisible());
    EXPECT_TRUE(dialogs.texts().isEmpty());
}

TEST(DownloadWindow, PrepareResetsTheFlagsAndNamesTheWindow)
{
    DownloadWindow download;
    download.Prepare("http://a/x", "/tmp/x");  // no name yet: the captions stay
    EXPECT_EQ(download.windowTitle().toStdString(), "Download");
    EXPECT_EQ(download.progressLabel_->text().toStdString(), "Downloading...");

    download.ShowProgress(3, 4);
    download.cancelRequested = true;
    download.SetDownloadName("episode.mp3");
    download.Prepare("http://a/episode.mp3", "/tmp/episode.mp3");
    EXPECT_EQ(download.windowTitle().toStdString(), "Download episode.mp3");
    EXPECT_EQ(download.progressLabel_->text().toStdString(), "Downloading...  ");
    EXPECT_EQ(download.progressBar_->value(), 0);
    EXPECT_FALSE(download.cancelRequested);
    EXPECT_EQ(download.sourceUrl, "http://a/episode.mp3");
    EXPECT_EQ(download.targetPath, "/tmp/episode.mp3");
}

TEST(DownloadWindow, ShowProgressSetsTheWholePercentAndTheMegabytes)
{
    const struct {
        std::uint64_t progress, max;
        int bar;
        const char* label;
    } cases[] = {
        {29, 100, 29, "Downloading... ( 0.000/0.000 MB )"},
        {1, 3, 33, nullptr},
        {2, 3, 66, nullptr},
        {3 * MiB / 2, 3 * MiB, 50, "Downloading... ( 1.500/3.000 MB )"},
        {0xFFFFFFFFull, 0x100000000ull, 99, "Downloading... ( 4096.000/4096.000 MB )"},
        {4 * MiB, 3 * MiB, 100, "Downloading... ( 4.000/3.000 MB )"},  // more than announced: the bar is full
    };
    DownloadWindow download;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.progress) + " of " + std::to_string(c.max));
        download.ShowProgress(c.progress, c.max);
        EXPECT_EQ(download.progressBar_->value(), c.bar);
        EXPECT_EQ(download.progressBar_->maximum(), 100);
        if (c.label) {
            EXPECT_EQ(download.progressLabel_->text().toStdString(), c.label);
        }
    }
}

// Reports pump events twice: a cancel that arrives in the first pump ends the transfer with this
// report, one that arrives in the second only with the next.
TEST(DownloadWindow, OnProgressPumpsEventsAndAnswersTheCancel)
{
    DownloadWindow download;
    download.SetDownloadName("a");
    download.Prepare("http://a/a", "/tmp/a");
    download.callback.owner = &download;

    EXPECT_EQ(download.callback.OnProgress(10, 0, BINDSTATUS_DOWNLOADINGDATA, {}), S_OK);
    EXPECT_EQ(download.progressLabel_->text().toStdString(), "Downloading...  ") << "no total: the display stays";
    EXPECT_EQ(download.progressBar_->value(), 0);

    // Queued before the report, so the first pump delivers it.
    QTimer::singleShot(0, &download, [&] { download.cancelRequested = true; });
    EXPECT_EQ(download.callback.OnProgress(0, 0, BINDSTATUS_DOWNLOADINGDATA, {}), E_ABORT);

    // Queued while the bar moves, between the pumps: the second pump delivers it.
    download.cancelRequested = false;
    QObject::connect(download.progressBar_, &QProgressBar::valueChanged, &download,
                     [&] { QTimer::singleShot(0, &download, [&] { download.cancelRequested = true; }); });
    EXPECT_EQ(download.callback.OnProgress(50, 100, BINDSTATUS_DOWNLOADINGDATA, {}), S_OK);
    EXPECT_TRUE(download.cancelRequested);
    EXPECT_EQ(download.callback.OnProgress(50, 100, BINDSTATUS_DOWNLOADINGDATA, {}), E_ABORT);
}

// What the dialogs said, readable in a failure message.
std::string Said(const QStringList& texts)
{
    return texts.join(" | ").toStdString();
}

std::string GeneratedBody(std::uint64_t size)
{
    std::string body(size, '\0');
    for (std::uint64_t i = 0; i < size; ++i)
        body[i] = FeedServer::ByteAt(i);
    return body;
}

// The main window over a feed of one episode, with its download window.
class DownloadFlow : public ::testing::Test {
protected:
    static constexpr std::uint64_t kSize = 2 * MiB;
    const std::string kMedia = "/media/episode.mp3";

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        server.Start();
        server.SetBody(kMedia, body, "audio/mpeg");
        server.SetBody("/rss/1.xml", "<rss><channel><item><title>One</title><enclosure url='" + server.BaseUrl() +
                                         kMedia + "'/></item></channel></rss>");
        MainSettings settings;
        settings.feedUrl = QString::fromStdString(server.FeedUrl());
        settings.audioOutput = "null";
        settings.timeouts = {std::chrono::seconds(5), std::chrono::seconds(2)};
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
    // Long enough for many reports, so that the tests can act in the middle of the transfer.
    void Pace() { server.Misbehave(kMedia, Misbehaviour{.bytesPerSecond = 4 * MiB}); }

    // Runs `act` in the message pump that follows the n-th report whose total is known and that
    // moves the bar short of full (the bar moves between the two pumps of a report).
    void DuringReport(int n, std::function<void()> act)
    {
        auto seen = std::make_shared<int>(0);
        QObject::connect(download->progressBar_, &QProgressBar::valueChanged, download, [=, this](int value) {
            if (value > 0 && value < 100 && ++*seen == n)
                QTimer::singleShot(0, download, act);
        });
    }

    int Gets() const
    {
        int gets = 0;
        for (const auto& request : server.Requests())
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
    dialogs.chooseFile(Target()).Press(QMessageBox::Ok);

    downloadButton->click();

    EXPECT_EQ(dialogs.fileDialogProposals(), (QStringList{QDir(programFolder()).absolutePath(), "episode.mp3"}));
    EXPECT_EQ(Said(dialogs.texts()), Said({"", "Download completed."}));
    EXPECT_EQ(dialogs.seen().back().caption, "NUV");
    EXPECT_EQ(dialogs.pending(), 0);
    EXPECT_TRUE(HasNewBody());
    EXPECT_EQ(Entries(), QStringList{"episode.mp3"});
    EXPECT_EQ(download->windowTitle().toStdString(), "Download episode.mp3");
    EXPECT_EQ(download->progressBar_->value(), 100);
    EXPECT_EQ(download->progressLabel_->text().toStdString(), "Downloading... ( 2.000/2.000 MB )");
    EXPECT_FALSE(download->isVisible());
    EXPECT_FALSE(download->downloading);
}

TEST_F(DownloadFlow, AnExistingFileIsReplacedOnlyAfterYes)
{
    PutOldFile();
    const QString question = "episode.mp3 is exists already. \n\nDo you want to overwrite?";
    {
        DialogScript dialogs;
        dialogs.chooseFile(Target()).Press(QMessageBox::No);
        downloadButton->click();
        ASSERT_EQ(dialogs.seen().size(), 2u);
        EXPECT_EQ(dialogs.seen()[1].caption, "File Duplicate");
        EXPECT_EQ(dialogs.seen()[1].text, question);
        EXPECT_EQ(Read(Target()), "old");
        EXPECT_EQ(Gets(), 0);
        EXPECT_FALSE(download->isVisible());
    }
    DialogScript dialogs;
    dialogs.chooseFile(Target()).Press(QMessageBox::Yes).Press(QMessageBox::Ok);
    downloadButton->click();
    EXPECT_EQ(Said(dialogs.texts()), Said({"", question, "Download completed."}));
    EXPECT_TRUE(HasNewBody());
    EXPECT_EQ(Entries(), QStringList{"episode.mp3"});
}

TEST_F(DownloadFlow, NothingHappensWithoutASelectionOrAChosenFile)
{
    DialogScript dialogs;
    dialogs.Press(QMessageBox::Ok).chooseFile("");
    episodeList->setCurrentIndex(-1);
    downloadButton->click();
    episodeList->setCurrentIndex(0);
    downloadButton->click();

    EXPECT_EQ(Said(dialogs.texts()), Said({"Fail to download.", ""}));
    EXPECT_EQ(dialogs.pending(), 0);
    EXPECT_EQ(Gets(), 0);
    EXPECT_TRUE(Entries().isEmpty());
    EXPECT_FALSE(download->isVisible());
}

TEST_F(DownloadFlow, AFailedTransferSaysSoAndKeepsTheOldFile)
{
    PutOldFile();
    const Misbehaviour failures[] = {{.resetAfter = MiB}, {.claimedLength = 3 * MiB}, {.stallAfter = MiB}};
    for (const auto& how : failures) {
        server.Misbehave(kMedia, how);
        DialogScript dialogs;
        dialogs.chooseFile(Target()).Press(QMessageBox::Yes).Press(QMessageBox::Ok);
        downloadButton->click();
        EXPECT_EQ(dialogs.texts().back().toStdString(), "Download failed.");
        EXPECT_EQ(Read(Target()), "old");
        EXPECT_EQ(Entries(), QStringList{"episode.mp3"});
        EXPECT_FALSE(download->isVisible());
    }
}

TEST_F(DownloadFlow, ASecondClickDuringATransferIsRefused)
{
    Pace();
    DialogScript dialogs;
    dialogs.chooseFile(Target()).Press(QMessageBox::Ok).Press(QMessageBox::Ok);
    DuringReport(2, [this] { downloadButton->click(); });

    downloadButton->click();

    EXPECT_EQ(Said(dialogs.texts()), Said({"", "Running download.", "Download completed."}));
    EXPECT_EQ(Gets(), 1);
    EXPECT_TRUE(HasNewBody());
}

TEST_F(DownloadFlow, CancelAnsweredNoGoesOnThenYesStopsAndASecondTransferStartsAfresh)
{
    Pace();
    PutOldFile();
    DialogScript dialogs;
    dialogs.chooseFile(Target())
        .Press(QMessageBox::Yes)  // overwrite
        .Press(QMessageBox::No)
        .Press(QMessageBox::Yes)
        .Press(QMessageBox::Ok);
    DuringReport(2, [this] { download->close(); });
    DuringReport(4, [this] { download->close(); });

    downloadButton->click();

    EXPECT_EQ(Said(dialogs.texts().mid(2)), Said({kCancelQuestion, kCancelQuestion, "Download canceled."}));
    EXPECT_EQ(Read(Target()), "old");
    EXPECT_EQ(Entries(), QStringList{"episode.mp3"});
    EXPECT_FALSE(download->isVisible());
    EXPECT_TRUE(download->cancelRequested) << "until the next Prepare";

    DialogScript again;
    again.chooseFile(Target()).Press(QMessageBox::Yes).Press(QMessageBox::Ok);
    downloadButton->click();
    EXPECT_EQ(again.texts().back().toStdString(), "Download completed.");
    EXPECT_TRUE(HasNewBody());
}

// The bar reaches 100 only in the report that follows the last byte; a cancel confirmed in that
// report's second pump comes too late to matter.
TEST_F(DownloadFlow, YesDuringTheSecondPumpOfTheLastReportStillCompletes)
{
    Pace();
    DialogScript dialogs;
    dialogs.chooseFile(Target()).Press(QMessageBox::Yes).Press(QMessageBox::Ok);
    QObject::connect(download->progressBar_, &QProgressBar::valueChanged, download, [this](int value) {
        if (value == 100)
            QTimer::singleShot(0, download, [this] { download->close(); });
    });

    downloadButton->click();

    EXPECT_EQ(Said(dialogs.texts()), Said({"", kCancelQuestion, "Download completed."}));
    EXPECT_TRUE(HasNewBody());
}

// Yes to "Exit?" while a transfer runs: the transfer stops at once, nothing is left and nothing
// more is said, and the application's event loop ends.
TEST_F(DownloadFlow, QuittingDuringATransferEndsTheProgramCleanly)
{
    Pace();
    window->show();
    DialogScript dialogs;
    dialogs.chooseFile(Target()).Press(QMessageBox::Yes);
    DuringReport(2, [this] { window->close(); });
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

    EXPECT_FALSE(timedOut);
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(Said(dialogs.texts()), Said({"", "Exit?"}));
    EXPECT_TRUE(Entries().isEmpty());
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(download->isVisible());
    EXPECT_FALSE(download->downloading);
}

}  // namespace
