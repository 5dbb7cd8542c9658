// SPDX-License-Identifier: GPL-3.0-or-later

// Time from Select to an open medium, against mpv's own player opening the same URLs.
//
// Ours:  MainWindow::onSelectClicked on a served episode, from the click to the caption naming the
//        episode (probe, stop and close, open, length shown), which is just before the handler's
//        prescribed 1000 ms wait; and PlayerEngine::open alone. The wait itself is left out: it
//        is not 1000 ms to the microsecond (msleep overshoots by 1-4 ms on a busy machine).
// mpv:   one `mpv --no-config --ao=null --idle --pause` process, driven over its IPC socket:
//        the time from sending "loadfile" to its "playback-restart" event, which is when mpv
//        has opened the medium and can play. Both players run warm, so process start-up is
//        not counted on either side.
//
// Usage: playback_bench [runs]   (needs `mpv` and `lame` on PATH; bench/playback.sh sees to both)

#include "FeedServer.h"
#include "platform/net/HttpClient.h"
#include "platform/net/LibraryInit.h"
#include "platform/player/NumericLocale.h"
#include "platform/player/PlayerEngine.h"
#include "ui/MainWindow.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace {

using Samples = std::vector<double>;

double Median(Samples s)
{
    std::sort(s.begin(), s.end());
    return s.size() % 2 ? s[s.size() / 2] : (s[s.size() / 2 - 1] + s[s.size() / 2]) / 2;
}

double Min(const Samples& s)
{
    return *std::min_element(s.begin(), s.end());
}

std::string Mp3Of(const std::string& wav, const QTemporaryDir& dir)
{
    const QString in = dir.filePath("tone.wav");
    const QString out = dir.filePath("tone.mp3");
    QFile file(in);
    if (!file.open(QIODevice::WriteOnly) || file.write(wav.data(), qint64(wav.size())) != qint64(wav.size()))
        throw std::runtime_error("cannot write the WAV");
    file.close();
    if (QProcess::execute("lame", {"--quiet", "-b", "96", in, out}) != 0)
        throw std::runtime_error("lame failed (is it installed?)");
    QFile mp3(out);
    if (!mp3.open(QIODevice::ReadOnly))
        throw std::runtime_error("no MP3 came out of lame");
    return mp3.readAll().toStdString();
}

// mpv's command-line player, idle and paused, taking commands on a Unix socket.
class MpvProcess {
public:
    explicit MpvProcess(const QString& socketPath)
    {
        process_.start("mpv", {"--no-config", "--ao=null", "--vo=null", "--idle=yes", "--pause", "--really-quiet",
                               "--input-ipc-server=" + socketPath});
        if (!process_.waitForStarted())
            throw std::runtime_error("mpv did not start (is it installed?)");
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = socketPath.toLocal8Bit();
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.constData());
        for (int i = 0; i < 500 && socket_ < 0; ++i) {
            socket_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                ::close(socket_);
                socket_ = -1;
                QThread::msleep(10);
            }
        }
        if (socket_ < 0)
            throw std::runtime_error("cannot reach mpv's socket");
    }
    ~MpvProcess()
    {
        Send("{\"command\":[\"quit\"]}\n");
        ::close(socket_);
        if (!process_.waitForFinished(3000))
            process_.kill();
    }

    // Milliseconds from "loadfile" to the medium ready to play; the medium is then closed again.
    double Open(const std::string& url)
    {
        const double ms = Load(url);
        Send("{\"command\":[\"stop\"]}\n");
        return ms;
    }

private:
    double Load(const std::string& url)
    {
        pending_.clear();
        while (Readable(0) && Receive()) {
        }
        QElapsedTimer timer;
        timer.start();
        Send("{\"command\":[\"loadfile\",\"" + url + "\",\"replace\"]}\n");
        for (;;) {
            std::size_t end;
            while ((end = pending_.find('\n')) != std::string::npos) {
                const std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                if (line.find("\"event\":\"playback-restart\"") != std::string::npos)
                    return double(timer.nsecsElapsed()) / 1e6;
                if (line.find("\"event\":\"end-file\"") != std::string::npos &&
                    line.find("\"reason\":\"error\"") != std::string::npos)
                    throw std::runtime_error("mpv could not open " + url);
            }
            if (!Readable(20'000) || !Receive())
                throw std::runtime_error("mpv did not answer");
        }
    }

    void Send(const std::string& text) { (void)!::write(socket_, text.data(), text.size()); }

    bool Readable(int timeoutMs)
    {
        pollfd fd{socket_, POLLIN, 0};
        return ::poll(&fd, 1, timeoutMs) > 0;
    }

    bool Receive()
    {
        char buffer[4096];
        const ssize_t got = ::read(socket_, buffer, sizeof buffer);
        if (got <= 0)
            return false;
        pending_.append(buffer, std::size_t(got));
        return true;
    }

    QProcess process_;
    int socket_ = -1;
    std::string pending_;
};

struct Result {
    Samples select, open, probe, mpv;
};

// Every player closes its medium after each measurement: an open stream goes on reading ahead
// in the background and would slow down whoever is measured next.
void Settle()
{
    QCoreApplication::processEvents();
    QThread::msleep(100);
    QCoreApplication::processEvents();
}

Result Measure(nuv::MainWindow& window, int entry, const std::string& url, MpvProcess& mpv, int runs)
{
    nuv::PlayerEngine player("null");
    Result result;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        // Alternate who goes first, so neither always finds the server warmed up by the other.
        if (run % 2) {
            result.mpv.push_back(mpv.Open(url));
            Settle();
        }

        window.findChild<QComboBox*>("episodeList")->setCurrentIndex(entry);
        window.setWindowTitle("bench");  // Qt signals only a changed caption
        double shown = 0;
        const auto connection = QObject::connect(&window, &QWidget::windowTitleChanged,
                                                 [&] { shown = double(timer.nsecsElapsed()) / 1e6; });
        timer.start();
        window.findChild<QPushButton*>("selectButton")->click();
        QObject::disconnect(connection);
        result.select.push_back(shown);
        window.findChild<nuv::PlayerEngine*>("playerEngine")->close();
        Settle();

        timer.start();
        player.open(QString::fromStdString(url));
        result.open.push_back(double(timer.nsecsElapsed()) / 1e6);
        player.close();
        Settle();

        timer.start();
        nuv::HttpClient().head(url);
        result.probe.push_back(double(timer.nsecsElapsed()) / 1e6);

        if (run % 2 == 0) {
            result.mpv.push_back(mpv.Open(url));
            Settle();
        }
    }
    return result;
}

void Report(const char* name, const Result& r)
{
    std::printf(
        "%s  Select %6.1f ms (min %5.1f)  Open %6.1f ms (min %5.1f)  HEAD probe %5.1f ms  mpv %6.1f ms "
        "(min %5.1f)  ratio Select/mpv %.2fx, Open/mpv %.2fx\n",
        name, Median(r.select), Min(r.select), Median(r.open), Min(r.open), Median(r.probe), Median(r.mpv), Min(r.mpv),
        Median(r.select) / Median(r.mpv), Median(r.open) / Median(r.mpv));
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    nuv::setUpLibraries();  // before any thread, as the program does
    QApplication app(argc, argv);
    nuv::setNumericLocale();
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;

    try {
        QTemporaryDir dir;
        // A ten-minute mono episode at 22.05 kHz: about 26 MB as WAV, 7 MB as MP3.
        nuv::tools::FeedServer server({{"WAV episode", 1, 600, 22050}});
        server.start();
        const std::string base = server.baseUrl();
        const std::string wavUrl = base + "/audio/1.wav";
        const std::string mp3Url = base + "/audio/episode.mp3";
        server.setBody("/audio/episode.mp3", Mp3Of(nuv::tools::FeedServer::toneWav(600, 22050), dir), "audio/mpeg");
        server.setBody("/rss/1.xml",
                       "<rss version='2.0'><channel><title>Bench</title>"
                       "<item><title>WAV</title><enclosure url='" +
                           wavUrl +
                           "'/></item>"
                           "<item><title>MP3</title><enclosure url='" +
                           mp3Url +
                           "'/></item>"
                           "</channel></rss>");

        nuv::MainSettings settings;
        settings.feedUrl = QString::fromStdString(server.feedUrl());
        settings.audioOutput = "null";
        nuv::MainWindow window(settings);
        MpvProcess mpv(dir.filePath("mpv.sock"));

        std::printf("%d runs each; times are medians over the runs\n", runs);
        Report("WAV", Measure(window, 0, wavUrl, mpv, runs));
        Report("MP3", Measure(window, 1, mp3Url, mpv, runs));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "playback_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
