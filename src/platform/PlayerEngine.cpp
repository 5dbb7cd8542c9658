// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/PlayerEngine.h"

#include "core/Error.h"
#include "platform/AppInfo.h"
#include "platform/MpvSession.h"
#include "platform/WaitScope.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

namespace nuv {

namespace {

using Kind = MpvEvent::Kind;
using Property = MpvEvent::Property;

// mpv's own ceiling (its volume-max option), set explicitly so that the clamp below matches it.
constexpr double kMaximumVolumePercent = 130.0;

// mpv takes up a seek on its next turn and from then on reports the target as its position;
// until it does, its position still tells the old place. A seek it has not taken up by then
// was dropped.
constexpr qint64 kSeekPickupMs = 500;

// How far before its length a medium may end and still have ended, as lengths read from a header
// or estimated from a bit rate are not exact.
constexpr int kEndSlackMs = 1500;

int milliseconds(double seconds)
{
    return static_cast<int>(std::llround(seconds * 1000.0));
}

}  // namespace

struct PlayerEngine::Impl {
    Impl(PlayerEngine& owner, const QString& audioOutput)
        : owner(owner), mpv(owner, [this](const MpvEvent& event) { handle(event); })
    {
        settings.audioOutput = audioOutput;
        settings.userAgent = "NUV/" + programVersion();
    }

    PlayerEngine& owner;
    MpvSession mpv;
    // Until the first open has started the player, the settings wait here.
    MpvSettings settings;
    QString url;

    // The playlist entry that is open, or being opened; 0 for none.
    std::int64_t entry = 0;
    bool open = false;
    // Open but halted, as opposed to paused by the user.
    bool stopped = false;
    State shownState = State::Closed;
    bool shownSeekable = false;

    // What the events told about the entry being opened.
    QEventLoop* openWait = nullptr;
    bool started = false;
    bool restarted = false;
    std::optional<std::string> loadFailure;
    std::string firstComplaint;
    // The network layer's latest complaint about the medium since it was asked for.
    std::string networkComplaint;

    // A medium whose connection was lost: the place to go on from, and what it was.
    struct Lost {
        int place = 0;
        int length = 0;
        bool seekable = false;
    };
    std::optional<Lost> lost;

    // A seek mpv has accepted: where it goes, and since when.
    std::optional<int> seekTarget;
    QElapsedTimer seekIssued;

    State state() const
    {
        if (lost)
            return stopped ? State::Stopped : State::Paused;
        if (!open || mpv.flag("idle-active").value_or(true))
            return State::Closed;  // idle: the medium broke off and mpv has unloaded it
        if (!mpv.flag("pause").value_or(true))
            return State::Playing;
        return stopped || mpv.flag("eof-reached").value_or(false) ? State::Stopped : State::Paused;
    }

    // Whether seekTo would move the position.
    bool canSeek() const
    {
        if (lost)
            return lost->seekable;
        return open && (mpv.flag("seekable").value_or(false) || mpv.flag("partially-seekable").value_or(false));
    }

    void showState()
    {
        const bool seekable = canSeek();
        if (seekable != shownSeekable) {
            shownSeekable = seekable;
            emit owner.canSeekChanged(seekable);
        }
        const State now = state();
        if (now == shownState)
            return;
        shownState = now;
        emit owner.stateChanged(now);
    }

    // A stream that cannot seek is not asked to; one that refuses the command keeps its place.
    void seekTo(int ms)
    {
        if (!canSeek())
            return;
        ms = std::max(0, ms);  // mpv counts a negative target from the end
        if (lost) {
            lost->place = std::min(ms, lost->length);
            emit owner.seeked(lost->place);
            return;
        }
        const std::string target = std::to_string(static_cast<double>(ms) / 1000.0);
        if (!mpv.command({"seek", target.c_str(), "absolute+exact"}))
            return;
        seekTarget = ms;
        seekIssued.start();
    }

    int position() const
    {
        if (lost)
            return lost->place;
        if (!open)
            return 0;
        if (seekTarget && !seekIssued.hasExpired(kSeekPickupMs))
            return *seekTarget;
        return std::max(0, milliseconds(mpv.number("time-pos").value_or(0.0)));
    }

    int length() const
    {
        if (lost)
            return lost->length;
        if (!open)
            return 0;
        return std::max(0, milliseconds(mpv.number("duration").value_or(0.0)));
    }

    // Leaves the open medium; nothing stays open.
    void forget()
    {
        open = false;
        entry = 0;
        seekTarget.reset();
    }

    void unload()
    {
        if (!open && !lost)
            return;
        if (open)
            mpv.command({"stop"});
        forget();
        lost.reset();
        showState();
        emit owner.lengthChanged(0);
    }

    void handle(const MpvEvent& event)
    {
        switch (event.kind) {
            case Kind::Log:
                log(event);
                break;
            case Kind::FileStarted:
                started = started || event.entry == entry;
                break;
            case Kind::Seeking:
                seekTarget.reset();  // mpv now reports the target itself
                break;
            case Kind::PlaybackRestarted:
                restarted = started;  // events come in order, so one after our start is ours
                seekTarget.reset();
                // Once open, playback restarts only after a jump; seeks in quick succession may
                // land as one.
                if (open)
                    emit owner.seeked(position());
                break;
            case Kind::FileEnded:
                fileEnded(event);
                break;
            case Kind::PropertyChanged:
                propertyChanged(event);
                break;
        }
        if (openWait && openSettled())
            openWait->quit();
    }

    void log(const MpvEvent& event)
    {
        const bool fromLibrary = event.prefix == "ffmpeg";
        const std::string text = fromLibrary ? event.text : event.prefix + ": " + event.text;
        // The network layer speaks as ffmpeg; what it says while the medium loads counts too, as
        // the loading may already fetch much of it.
        if (fromLibrary)
            networkComplaint = text;
        if (firstComplaint.empty() && started && !open)
            firstComplaint = text;
    }

    // The medium stopped before its end after the network layer had complained: the rest could
    // not be fetched, which is not the end of the episode.
    bool cutShort() const
    {
        if (networkComplaint.empty())
            return false;
        const int total = length();
        return total == 0 || position() < total - kEndSlackMs;
    }

    void fileEnded(const MpvEvent& event)
    {
        if (event.entry != entry)
            return;  // a medium closed earlier
        if (!open) {
            loadFailure = event.failed ? event.text : "the medium was closed";
            return;
        }
        if (cutShort() || event.failed) {
            loseConnection(event.failed ? event.text : std::string());
            return;
        }
        forget();
        showState();
        emit owner.lengthChanged(0);
    }

    void propertyChanged(const MpvEvent& event)
    {
        switch (event.property) {
            case Property::EofReached:
                // Asked again: a Play or a seek may already have left the end behind.
                if (open && event.flag.value_or(false) && mpv.flag("eof-reached").value_or(false)) {
                    if (cutShort()) {
                        loseConnection({});
                        return;
                    }
                    mpv.setFlag("pause", true);  // the end is a halt, whatever keep-open did
                    stopped = true;
                }
                break;
            case Property::Speed:
                if (event.number)
                    emit owner.speedChanged(*event.number);
                break;
            case Property::Volume:
                if (event.number)
                    emit owner.volumeChanged(*event.number / 100.0);
                break;
            default:
                break;
        }
        showState();
    }

    // Keeps the place and lets the medium go, so that Play can open it again.
    void loseConnection(const std::string& failure)
    {
        const Lost kept{position(), length(), canSeek()};
        std::string why = networkComplaint.empty() ? failure : networkComplaint;
        if (why.empty())
            why = "the server stopped sending the medium";
        mpv.setFlag("pause", true);
        mpv.command({"stop"});
        forget();
        lost = kept;
        stopped = false;
        showState();
        emit owner.connectionLost(QString::fromStdString(why));
    }

    // The open has come to an end, well or badly. mpv restarts playback before it knows that
    // no sound output would take the audio, then drops the file; only a restart with an output
    // in place means success.
    bool openSettled() const { return loadFailure || (restarted && !mpv.text("current-ao").empty()); }

    // Lets the event loop run until the entry being opened is ready or has failed, so the
    // window repaints and answers D-Bus meanwhile; user input waits, so no click re-enters.
    void waitUntilOpen()
    {
        QEventLoop loop;
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        deadline.start(settings.networkTimeout * 2 + std::chrono::seconds(5));
        openWait = &loop;
        mpv.drain();
        if (!openSettled()) {
            const WaitScope waiting;
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        }
        openWait = nullptr;

        if (loadFailure) {
            // mpv hands out queued events before log lines, so the line that explains the
            // failure may still be waiting behind the end of the file.
            mpv.drain();
            throw Error(reason(*loadFailure));
        }
        if (!openSettled()) {
            mpv.command({"stop"});
            throw Error(reason("opening the medium timed out"));
        }
    }

    std::string reason(const std::string& failure) const
    {
        return firstComplaint.empty() ? failure : failure + " (" + firstComplaint + ")";
    }

    // Opens `url` stopped at `startMs`; nothing is open when it throws.
    void load(int startMs = 0)
    {
        if (url.isEmpty())
            throw Error("No medium is named.");
        mpv.start(settings);
        started = false;
        restarted = false;
        seekTarget.reset();
        loadFailure.reset();
        firstComplaint.clear();
        networkComplaint.clear();
        mpv.setFlag("pause", true);
        try {
            entry = mpv.load(url.toStdString(), startMs);
            waitUntilOpen();
        } catch (const Error&) {
            entry = 0;
            throw;
        }
        open = true;
    }

    // Opens the medium again after a lost connection and plays on from the place kept. When it
    // cannot, the place stays kept and the listener hears why.
    void resume()
    {
        const Lost kept = *lost;
        try {
            load(kept.place);
        } catch (const Error& e) {
            emit owner.connectionLost(QString::fromUtf8(e.what()));
            return;
        }
        lost.reset();
        mpv.setFlag("pause", false);
        stopped = false;
        showState();
        emit owner.lengthChanged(length());
    }
};

PlayerEngine::PlayerEngine(const QString& audioOutput, QObject* parent)
    : QObject(parent), impl_(std::make_unique<Impl>(*this, audioOutput))
{
}

PlayerEngine::~PlayerEngine() = default;

void PlayerEngine::setNetworkTimeout(std::chrono::milliseconds timeout)
{
    impl_->settings.networkTimeout = timeout;
    impl_->mpv.setNetworkTimeout(timeout);
}

void PlayerEngine::open(const QString& url)
{
    Impl& p = *impl_;
    if (p.openWait)
        throw Error("The player is still opening another medium.");
    p.unload();
    p.url = url;
    p.stopped = true;
    p.load();
    p.showState();
    emit lengthChanged(length());
}

void PlayerEngine::close()
{
    impl_->unload();
}

QString PlayerEngine::url() const
{
    return impl_->url;
}

PlayerEngine::State PlayerEngine::state() const
{
    return impl_->state();
}

bool PlayerEngine::canPlay() const
{
    const State now = state();
    return now == State::Stopped || now == State::Paused;
}

bool PlayerEngine::canPause() const
{
    return state() == State::Playing;
}

bool PlayerEngine::canStop() const
{
    const State now = state();
    return now == State::Playing || now == State::Paused;
}

void PlayerEngine::play()
{
    Impl& p = *impl_;
    if (!canPlay() || p.openWait)
        return;
    if (p.lost) {
        p.resume();
        return;
    }
    if (p.mpv.flag("eof-reached").value_or(false))
        p.seekTo(0);
    p.mpv.setFlag("pause", false);
    p.stopped = false;
    p.showState();
}

void PlayerEngine::pause()
{
    Impl& p = *impl_;
    if (!canPause() || p.openWait)
        return;
    p.mpv.setFlag("pause", true);
    p.stopped = false;
    p.showState();
}

void PlayerEngine::stop()
{
    Impl& p = *impl_;
    if (!canStop() || p.openWait)
        return;
    if (p.lost) {
        // Play opens the medium again anyway, so its start is always within reach.
        p.lost->place = 0;
        emit seeked(0);
    } else {
        p.mpv.setFlag("pause", true);
        p.seekTo(0);
    }
    p.stopped = true;
    p.showState();
}

int PlayerEngine::length() const
{
    return impl_->length();
}

int PlayerEngine::position() const
{
    return impl_->position();
}

bool PlayerEngine::canSeek() const
{
    return impl_->canSeek();
}

void PlayerEngine::seek(int ms)
{
    if ((impl_->open || impl_->lost) && !impl_->openWait)
        impl_->seekTo(ms);
}

double PlayerEngine::speed() const
{
    return impl_->mpv.number("speed").value_or(impl_->settings.speed);
}

void PlayerEngine::setSpeed(double speed)
{
    Impl& p = *impl_;
    if (speed <= 0)
        return;
    if (p.mpv.started()) {
        p.mpv.setNumber("speed", speed);
    } else if (speed != std::exchange(p.settings.speed, speed)) {
        emit speedChanged(speed);
    }
}

double PlayerEngine::volume() const
{
    return impl_->mpv.number("volume").value_or(impl_->settings.volumePercent) / 100.0;
}

void PlayerEngine::setVolume(double volume)
{
    Impl& p = *impl_;
    const double percent = std::clamp(volume * 100.0, 0.0, kMaximumVolumePercent);
    if (p.mpv.started()) {
        p.mpv.setNumber("volume", percent);
    } else if (percent != std::exchange(p.settings.volumePercent, percent)) {
        emit volumeChanged(percent / 100.0);
    }
}

}  // namespace nuv
