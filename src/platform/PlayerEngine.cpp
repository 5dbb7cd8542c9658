// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/PlayerEngine.h"

#include "core/Error.h"
#include "platform/MpvLibrary.h"
#include "platform/WaitScope.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace nuv {

namespace {

struct MpvDestroy {
    void operator()(mpv_handle* handle) const { mpvLibrary().terminateDestroy(handle); }
};
using MpvHandle = std::unique_ptr<mpv_handle, MpvDestroy>;

struct MpvNodeFree {
    void operator()(mpv_node* node) const { mpvLibrary().freeNodeContents(node); }
};

struct MpvStringFree {
    void operator()(char* text) const { mpvLibrary().free(text); }
};

enum Observed : std::uint64_t { kPause = 1, kEof, kSpeed, kVolume, kSeekable, kPosition };

// mpv's own ceiling (its volume-max option), set explicitly so that the clamp below matches it.
constexpr double kMaximumVolumePercent = 130.0;

// mpv takes up a seek on its next turn and from then on reports the target as its position;
// until it does, its position still tells the old place. A seek it has not taken up by then
// was dropped.
constexpr qint64 kSeekPickupMs = 500;

int milliseconds(double seconds)
{
    return static_cast<int>(std::llround(seconds * 1000.0));
}

std::string seconds(std::chrono::milliseconds ms)
{
    return std::to_string(static_cast<double>(ms.count()) / 1000.0);
}

}  // namespace

struct PlayerEngine::Impl {
    explicit Impl(PlayerEngine& owner) : owner(owner) {}

    PlayerEngine& owner;
    // Made by the first open; until then nothing is loaded and the settings below wait here.
    MpvHandle mpv;
    QString audioOutput;
    QString url;
    std::chrono::milliseconds networkTimeout{10'000};
    double speed = 1.0;
    double volumePercent = 100.0;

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

    // A seek mpv has accepted: where it goes, and since when.
    std::optional<int> seekTarget;
    QElapsedTimer seekIssued;

    std::atomic<bool> drainQueued{false};

    void setFlag(const char* name, bool value)
    {
        int flag = value ? 1 : 0;
        mpvLibrary().setProperty(mpv.get(), name, MPV_FORMAT_FLAG, &flag);
    }

    std::optional<bool> flag(const char* name) const
    {
        int value = 0;
        if (mpvLibrary().getProperty(mpv.get(), name, MPV_FORMAT_FLAG, &value) < 0)
            return std::nullopt;
        return value != 0;
    }

    std::optional<double> number(const char* name) const
    {
        double value = 0;
        if (mpvLibrary().getProperty(mpv.get(), name, MPV_FORMAT_DOUBLE, &value) < 0)
            return std::nullopt;
        return value;
    }

    int command(std::initializer_list<const char*> words)
    {
        std::vector<const char*> args(words);
        args.push_back(nullptr);
        return mpvLibrary().command(mpv.get(), args.data());
    }

    State state() const
    {
        if (!open || flag("idle-active").value_or(true))
            return State::Closed;  // idle: the medium broke off and mpv has unloaded it
        if (!flag("pause").value_or(true))
            return State::Playing;
        return stopped || flag("eof-reached").value_or(false) ? State::Stopped : State::Paused;
    }

    // Whether seekTo would move the position.
    bool canSeek() const
    {
        return open && (flag("seekable").value_or(false) || flag("partially-seekable").value_or(false));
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
        // Watched only while paused: playing, it changes many times a second.
        if (now == State::Paused)
            mpvLibrary().observeProperty(mpv.get(), kPosition, "time-pos", MPV_FORMAT_DOUBLE);
        else if (mpv)
            mpvLibrary().unobserveProperty(mpv.get(), kPosition);
        emit owner.stateChanged(now);
    }

    // A stream that cannot seek is not asked to; one that refuses the command keeps its place.
    void seekTo(int ms)
    {
        if (!canSeek())
            return;
        ms = std::max(0, ms);  // mpv counts a negative target from the end
        const std::string target = std::to_string(static_cast<double>(ms) / 1000.0);
        if (command({"seek", target.c_str(), "absolute+exact"}) < 0)
            return;
        seekTarget = ms;
        seekIssued.start();
    }

    int position() const
    {
        if (!open)
            return 0;
        if (seekTarget && !seekIssued.hasExpired(kSeekPickupMs))
            return *seekTarget;
        return std::max(0, milliseconds(number("time-pos").value_or(0.0)));
    }

    void unload()
    {
        if (!open)
            return;
        open = false;
        entry = 0;
        seekTarget.reset();
        command({"stop"});
        showState();
        emit owner.lengthChanged(0);
    }

    static void wakeup(void* context)
    {
        auto* self = static_cast<Impl*>(context);
        if (self->drainQueued.exchange(true))
            return;
        QMetaObject::invokeMethod(
            &self->owner, [self] { self->drain(); }, Qt::QueuedConnection);
    }

    void drain()
    {
        drainQueued = false;
        for (;;) {
            mpv_event* event = mpvLibrary().waitEvent(mpv.get(), 0);
            if (event->event_id == MPV_EVENT_NONE)
                break;
            handle(*event);
        }
        if (openWait && openSettled())
            openWait->quit();
    }

    void handle(const mpv_event& event)
    {
        switch (event.event_id) {
            case MPV_EVENT_LOG_MESSAGE:
                if (firstComplaint.empty() && started && !open)
                    complaint(*static_cast<mpv_event_log_message*>(event.data));
                break;
            case MPV_EVENT_START_FILE:
                started = started || static_cast<mpv_event_start_file*>(event.data)->playlist_entry_id == entry;
                break;
            case MPV_EVENT_SEEK:
                seekTarget.reset();  // mpv now reports the target itself
                break;
            case MPV_EVENT_PLAYBACK_RESTART:
                restarted = started;  // events come in order, so one after our start is ours
                seekTarget.reset();
                // Once open, playback restarts only after a jump; seeks in quick succession may
                // land as one.
                if (open)
                    emit owner.seeked(position());
                break;
            case MPV_EVENT_END_FILE:
                endFile(*static_cast<mpv_event_end_file*>(event.data));
                break;
            case MPV_EVENT_PROPERTY_CHANGE:
                propertyChange(event);
                break;
            default:
                break;
        }
    }

    void complaint(const mpv_event_log_message& message)
    {
        std::string text = message.text;
        while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
            text.pop_back();
        const bool fromLibrary = std::strcmp(message.prefix, "ffmpeg") == 0;
        firstComplaint = fromLibrary ? text : std::string(message.prefix) + ": " + text;
    }

    void endFile(const mpv_event_end_file& end)
    {
        if (end.playlist_entry_id != entry)
            return;  // a medium closed earlier
        if (!open) {
            loadFailure =
                end.reason == MPV_END_FILE_REASON_ERROR ? mpvLibrary().errorString(end.error) : "the medium was closed";
            return;
        }
        open = false;
        entry = 0;
        seekTarget.reset();
        showState();
        emit owner.lengthChanged(0);
    }

    void propertyChange(const mpv_event& event)
    {
        const auto* property = static_cast<mpv_event_property*>(event.data);
        switch (event.reply_userdata) {
            case kEof:
                // Asked again: a Play or a seek may already have left the end behind.
                if (open && property->format == MPV_FORMAT_FLAG && *static_cast<int*>(property->data) != 0 &&
                    flag("eof-reached").value_or(false)) {
                    setFlag("pause", true);  // the end is a halt, whatever keep-open did
                    stopped = true;
                }
                break;
            case kSpeed:
                if (property->format == MPV_FORMAT_DOUBLE)
                    emit owner.speedChanged(*static_cast<double*>(property->data));
                break;
            case kVolume:
                if (property->format == MPV_FORMAT_DOUBLE)
                    emit owner.volumeChanged(*static_cast<double*>(property->data) / 100.0);
                break;
            case kPosition:
                if (shownState == State::Paused)
                    emit owner.positionMoved(position());
                break;
            default:
                break;
        }
        showState();
    }

    // The open has come to an end, well or badly. mpv restarts playback before it knows that
    // no sound output would take the audio, then drops the file; only a restart with an output
    // in place means success.
    bool openSettled() const { return loadFailure || (restarted && hasAudioOutput()); }

    bool hasAudioOutput() const
    {
        std::unique_ptr<char, MpvStringFree> name(mpvLibrary().getPropertyString(mpv.get(), "current-ao"));
        return name && *name;
    }

    // Lets the event loop run until the entry being opened is ready or has failed, so the
    // window repaints and answers D-Bus meanwhile; user input waits, so no click re-enters.
    void waitUntilOpen()
    {
        QEventLoop loop;
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        deadline.start(networkTimeout * 2 + std::chrono::seconds(5));
        openWait = &loop;
        drain();
        if (!openSettled()) {
            const WaitScope waiting;
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        }
        openWait = nullptr;

        if (loadFailure) {
            // mpv hands out queued events before log lines, so the line that explains the
            // failure may still be waiting behind the end of the file.
            drain();
            throw Error(reason(*loadFailure));
        }
        if (!openSettled()) {
            command({"stop"});
            throw Error(reason("opening the medium timed out"));
        }
    }

    std::string reason(const std::string& failure) const
    {
        return firstComplaint.empty() ? failure : failure + " (" + firstComplaint + ")";
    }

    void startLoading(const std::string& address)
    {
        started = false;
        restarted = false;
        seekTarget.reset();
        loadFailure.reset();
        firstComplaint.clear();
        setFlag("pause", true);
        const char* args[] = {"loadfile", address.c_str(), "replace", nullptr};
        mpv_node result{};
        if (mpvLibrary().commandRet(mpv.get(), args, &result) < 0)
            throw Error("The medium cannot be opened: " + address);
        std::unique_ptr<mpv_node, MpvNodeFree> owned(&result);
        entry = -1;
        if (result.format == MPV_FORMAT_NODE_MAP) {
            for (int i = 0; i < result.u.list->num; ++i) {
                if (std::strcmp(result.u.list->keys[i], "playlist_entry_id") == 0)
                    entry = result.u.list->values[i].u.int64;
            }
        }
    }

    void create()
    {
        if (mpv)
            return;
        mpv.reset(mpvLibrary().create());
        if (!mpv)
            throw Error("The media player cannot be created.");
        const std::string ao = audioOutput.toStdString();
        if (!ao.empty())
            mpvLibrary().setOptionString(mpv.get(), "ao", ao.c_str());
        for (const auto& [name, value] : {std::pair{"config", "no"},
                                          {"load-scripts", "no"},
                                          {"ytdl", "no"},
                                          {"vid", "no"},
                                          {"audio-display", "no"},
                                          {"terminal", "no"},
                                          {"input-default-bindings", "no"},
                                          {"input-vo-keyboard", "no"},
                                          {"resume-playback", "no"},
                                          {"idle", "yes"},
                                          {"keep-open", "yes"},
                                          {"pause", "yes"},
                                          {"audio-pitch-correction", "yes"},
                                          {"audio-client-name", "NUV"},
                                          {"volume-max", "130"}})
            mpvLibrary().setOptionString(mpv.get(), name, value);
        mpvLibrary().setOptionString(mpv.get(), "network-timeout", seconds(networkTimeout).c_str());
        if (mpvLibrary().initialize(mpv.get()) < 0) {
            mpv.reset();  // the next open tries again
            throw Error("The media player cannot be started.");
        }
        mpvLibrary().setProperty(mpv.get(), "speed", MPV_FORMAT_DOUBLE, &speed);
        mpvLibrary().setProperty(mpv.get(), "volume", MPV_FORMAT_DOUBLE, &volumePercent);
        mpvLibrary().requestLogMessages(mpv.get(), "warn");
        mpvLibrary().observeProperty(mpv.get(), kPause, "pause", MPV_FORMAT_FLAG);
        mpvLibrary().observeProperty(mpv.get(), kEof, "eof-reached", MPV_FORMAT_FLAG);
        mpvLibrary().observeProperty(mpv.get(), kSpeed, "speed", MPV_FORMAT_DOUBLE);
        mpvLibrary().observeProperty(mpv.get(), kVolume, "volume", MPV_FORMAT_DOUBLE);
        mpvLibrary().observeProperty(mpv.get(), kSeekable, "seekable", MPV_FORMAT_FLAG);
        mpvLibrary().observeProperty(mpv.get(), kSeekable, "partially-seekable", MPV_FORMAT_FLAG);
        mpvLibrary().setWakeupCallback(mpv.get(), &Impl::wakeup, this);
    }
};

PlayerEngine::PlayerEngine(const QString& audioOutput, QObject* parent)
    : QObject(parent), impl_(std::make_unique<Impl>(*this))
{
    impl_->audioOutput = audioOutput;
}

PlayerEngine::~PlayerEngine()
{
    if (impl_->mpv)
        mpvLibrary().setWakeupCallback(impl_->mpv.get(), nullptr, nullptr);
}

void PlayerEngine::setNetworkTimeout(std::chrono::milliseconds timeout)
{
    impl_->networkTimeout = timeout;
    if (impl_->mpv)
        mpvLibrary().setPropertyString(impl_->mpv.get(), "network-timeout", seconds(timeout).c_str());
}

void PlayerEngine::open(const QString& url)
{
    Impl& p = *impl_;
    if (p.openWait)
        throw Error("The player is still opening another medium.");
    p.unload();
    p.url = url;
    if (url.isEmpty())
        throw Error("No medium is named.");
    p.create();
    p.stopped = true;
    p.startLoading(url.toStdString());
    try {
        p.waitUntilOpen();
    } catch (const Error&) {
        p.entry = 0;
        throw;
    }
    p.open = true;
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
    if (!canPlay())
        return;
    if (p.flag("eof-reached").value_or(false))
        p.seekTo(0);
    p.setFlag("pause", false);
    p.stopped = false;
    p.showState();
}

void PlayerEngine::pause()
{
    Impl& p = *impl_;
    if (!canPause())
        return;
    p.setFlag("pause", true);
    p.stopped = false;
    p.showState();
}

void PlayerEngine::stop()
{
    Impl& p = *impl_;
    if (!canStop())
        return;
    p.setFlag("pause", true);
    p.seekTo(0);
    p.stopped = true;
    p.showState();
}

int PlayerEngine::length() const
{
    if (!impl_->open)
        return 0;
    return std::max(0, milliseconds(impl_->number("duration").value_or(0.0)));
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
    if (impl_->open)
        impl_->seekTo(ms);
}

double PlayerEngine::speed() const
{
    if (!impl_->mpv)
        return impl_->speed;
    return impl_->number("speed").value_or(1.0);
}

void PlayerEngine::setSpeed(double speed)
{
    Impl& p = *impl_;
    if (speed <= 0)
        return;
    if (p.mpv) {
        mpvLibrary().setProperty(p.mpv.get(), "speed", MPV_FORMAT_DOUBLE, &speed);
    } else if (speed != std::exchange(p.speed, speed)) {
        emit speedChanged(speed);
    }
}

double PlayerEngine::volume() const
{
    if (!impl_->mpv)
        return impl_->volumePercent / 100.0;
    return impl_->number("volume").value_or(100.0) / 100.0;
}

void PlayerEngine::setVolume(double volume)
{
    Impl& p = *impl_;
    double percent = std::clamp(volume * 100.0, 0.0, kMaximumVolumePercent);
    if (p.mpv) {
        mpvLibrary().setProperty(p.mpv.get(), "volume", MPV_FORMAT_DOUBLE, &percent);
    } else if (percent != std::exchange(p.volumePercent, percent)) {
        emit volumeChanged(percent / 100.0);
    }
}

}  // namespace nuv
