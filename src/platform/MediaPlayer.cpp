/*
 * Plays one audio medium at a time through libmpv, behind a small widget with Play, Pause and Stop
 * buttons. Open loads the URL paused and handles mpv's events itself until the entry is ready or
 * has failed. After that events come through Wakeup, which only queues a Drain on the widget's
 * thread. Both ways lead to Handle, which together with the commands keeps `open`, `entry`,
 * `stopped` and `seekTarget` in step. The buttons are derived from that state and from mpv's
 * flags, so ShowMode has to follow a change of either.
 */
#include "platform/MediaPlayer.h"

#include "core/Error.h"

#include <mpv/client.h>
#include <QMetaObject>
#include <QStyle>
#include <QToolButton>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace nuv {

namespace {

struct MpvDestroy {
    void operator()(mpv_handle* handle) const { mpv_terminate_destroy(handle); }
};
using MpvHandle = std::unique_ptr<mpv_handle, MpvDestroy>;

// Frees what mpv allocated inside the node, not the node: that one is a local variable of
// StartLoading.
struct MpvNodeFree {
    void operator()(mpv_node* node) const { mpv_free_node_contents(node); }
};

struct MpvStringFree {
    void operator()(char* text) const { mpv_free(text); }
};

// These come back in reply_userdata with a property change. A change of pause needs no branch of
// its own: PropertyChange ends in ShowMode either way.
constexpr std::uint64_t kObservePause = 1;
constexpr std::uint64_t kObserveEof = 2;

// Rounds instead of cutting off: 1.2346 s gives 1235 ms. An int of milliseconds reaches a little
// under 25 days.
int Milliseconds(double seconds)
{
    return static_cast<int>(std::llround(seconds * 1000.0));
}

// 10000 ms gives "10.000000". std::to_string takes its decimal point from LC_NUMERIC, which the
// constructor therefore sets before the first call.
std::string Seconds(std::chrono::milliseconds ms)
{
    return std::to_string(static_cast<double>(ms.count()) / 1000.0);
}

}  // namespace

// Wakeup is the one function here that runs off the widget's thread, which is why drainQueued
// alone is atomic.
struct MediaPlayer::Impl {
    explicit Impl(MediaPlayer& owner) : owner(owner) {}

    MediaPlayer& owner;
    MpvHandle mpv;
    QString fileName;
    std::chrono::milliseconds networkTimeout{10'000};
    QToolButton* playButton = nullptr;
    QToolButton* pauseButton = nullptr;
    QToolButton* stopButton = nullptr;

    // The playlist entry that is open, or being opened; 0 for none.
    std::int64_t entry = 0;
    bool open = false;
    // Open but halted, as opposed to paused by the user.
    bool stopped = false;

    // What the events told about the entry being opened.
    bool started = false;
    bool restarted = false;
    // Filled by EndFile when the entry ends before it was open; WaitUntilOpen checks it before
    // each wait and turns it into an Error.
    std::optional<std::string> loadFailure;
    std::string firstComplaint;

    // Where a seek goes until mpv has got there; its time-pos lags behind until then.
    std::optional<int> seekTarget;

    // One request serves one command. Completed answers it directly, while PlayingStarted moves it
    // to notifyWhenPlayingEnds, so a Play is answered when a pause, a stop, a close or the end of
    // the medium ends the playing.
    bool notifyRequested = false;
    bool notifyWhenPlayingEnds = false;
    std::atomic<bool> drainQueued{false};

    void SetFlag(const char* name, bool value)
    {
        // MPV_FORMAT_FLAG reads and writes an int, so the address of a bool would not do.
        int flag = value ? 1 : 0;
        mpv_set_property(mpv.get(), name, MPV_FORMAT_FLAG, &flag);
    }

    // Empty when mpv cannot give the property at the moment, as with those of a file while none is
    // loaded. The caller picks what that means with value_or.
    std::optional<bool> Flag(const char* name) const
    {
        int flag = 0;
        if (mpv_get_property(mpv.get(), name, MPV_FORMAT_FLAG, &flag) < 0)
            return std::nullopt;
        return flag != 0;
    }

    std::optional<double> Number(const char* name) const
    {
        double value = 0;
        if (mpv_get_property(mpv.get(), name, MPV_FORMAT_DOUBLE, &value) < 0)
            return std::nullopt;
        return value;
    }

    void Command(std::initializer_list<const char*> words)
    {
        std::vector<const char*> args(words);
        args.push_back(nullptr);
        mpv_command(mpv.get(), args.data());
    }

    // A stream that cannot seek refuses quietly, as the device would.
    void SeekTo(int ms)
    {
        if (!Flag("seekable").value_or(false) && !Flag("partially-seekable").value_or(false))
            return;
        ms = std::max(0, ms);  // mpv counts a negative target from the end
        const std::string seconds = std::to_string(static_cast<double>(ms) / 1000.0);
        Command({"seek", seconds.c_str(), "absolute+exact"});
        // The command returns before playback has moved, so Position reports this target until a
        // playback restart clears it.
        seekTarget = ms;
    }

    // Returns whether there was anything to close.
    bool Unload()
    {
        if (!open)
            return false;
        // The entry is forgotten before mpv is told to stop. The end-of-file event that follows
        // then no longer matches in EndFile and is not taken for a medium that broke off.
        open = false;
        entry = 0;
        seekTarget.reset();
        Command({"stop"});
        PlayingEnded();
        ShowMode();
        return true;
    }

    void RequireOpen() const
    {
        if (!open)
            throw Error("No medium is open.");
    }

    // Works the mode out anew at each call; the order of the tests matters. With pause set, a
    // fresh Open or a Stop gives mpStopped through `stopped`, the end of the medium gives it
    // through eof-reached, and what remains is mpPaused. A flag that cannot be read counts as idle
    // or as paused, so doubt never shows as playing.
    MediaMode Mode() const
    {
        if (!open)
            return mpNotReady;
        if (Flag("idle-active").value_or(true))
            return mpNotReady;  // the medium broke off and mpv has unloaded it
        if (!Flag("pause").value_or(true))
            return mpPlaying;
        return stopped || Flag("eof-reached").value_or(false) ? mpStopped : mpPaused;
    }

    void ShowMode()
    {
        const MediaMode mode = Mode();
        playButton->setEnabled(mode == mpStopped || mode == mpPaused);
        pauseButton->setEnabled(mode == mpPlaying);
        stopButton->setEnabled(mode == mpPlaying || mode == mpPaused);
    }

    // A command has completed: hand out the notification it was asked for, if any.
    void Completed()
    {
        if (!notifyRequested)
            return;
        notifyRequested = false;
        PostNotify();
    }

    void PlayingStarted()
    {
        if (!notifyRequested)
            return;
        notifyRequested = false;
        notifyWhenPlayingEnds = true;
    }

    void PlayingEnded()
    {
        if (!notifyWhenPlayingEnds)
            return;
        notifyWhenPlayingEnds = false;
        PostNotify();
    }

    // Delivered from the event loop, as a device's completion message would be, so the caller's
    // handler has finished before OnNotify runs.
    void PostNotify()
    {
        QMetaObject::invokeMethod(
            &owner,
            [this] {
                ShowMode();
                emit owner.OnNotify();
            },
            Qt::QueuedConnection);
    }

    // mpv calls this from a thread of its choosing and forbids calls to its API from here, so the
    // work is passed to the widget's thread. The exchange lets a burst of wakeups queue a single
    // Drain.
    static void Wakeup(void* context)
    {
        auto* self = static_cast<Impl*>(context);
        if (self->drainQueued.exchange(true))
            return;
        QMetaObject::invokeMethod(
            &self->owner, [self] { self->Drain(); }, Qt::QueuedConnection);
    }

    void Drain()
    {
        // Cleared before the queue is read: an event arriving after the loop found it empty then
        // queues a new Drain instead of lying unread.
        drainQueued = false;
        for (;;) {
            mpv_event* event = mpv_wait_event(mpv.get(), 0);
            if (event->event_id == MPV_EVENT_NONE)
                return;
            Handle(*event);
        }
    }

    void Handle(const mpv_event& event)
    {
        switch (event.event_id) {
            case MPV_EVENT_LOG_MESSAGE:
                if (firstComplaint.empty() && started && !open)
                    Complaint(*static_cast<mpv_event_log_message*>(event.data));
                break;
            case MPV_EVENT_START_FILE:
                // Once true it stays true until the next StartLoading; the start of some other
                // entry changes nothing.
                started = started || static_cast<mpv_event_start_file*>(event.data)->playlist_entry_id == entry;
                break;
            case MPV_EVENT_PLAYBACK_RESTART:
                restarted = started;  // events come in order, so one after our start is ours
                seekTarget.reset();
                break;
            case MPV_EVENT_END_FILE:
                EndFile(*static_cast<mpv_event_end_file*>(event.data));
                break;
            case MPV_EVENT_PROPERTY_CHANGE:
                PropertyChange(event);
                break;
            default:
                break;
        }
    }

    void Complaint(const mpv_event_log_message& message)
    {
        std::string text = message.text;
        while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
            text.pop_back();
        // A line "no device" with the prefix "ao" becomes "ao: no device"; one from ffmpeg keeps
        // its text alone.
        const bool fromLibrary = std::strcmp(message.prefix, "ffmpeg") == 0;
        firstComplaint = fromLibrary ? text : std::string(message.prefix) + ": " + text;
    }

    void EndFile(const mpv_event_end_file& end)
    {
        if (end.playlist_entry_id != entry)
            return;  // a medium closed earlier
        // Before Open has set `open`, any end of the entry is a failed load. Afterwards it is a
        // medium that broke off, because keep-open holds a file that has played to its end, and
        // that end arrives through PropertyChange.
        if (!open) {
            loadFailure =
                end.reason == MPV_END_FILE_REASON_ERROR ? mpv_error_string(end.error) : "the medium was closed";
            return;
        }
        open = false;
        entry = 0;
        seekTarget.reset();
        PlayingEnded();
        ShowMode();
    }

    void PropertyChange(const mpv_event& event)
    {
        const auto* property = static_cast<mpv_event_property*>(event.data);
        // mpv reports a property that is unavailable without a value, so the format is checked
        // before the data is read.
        const bool isTrue = property->format == MPV_FORMAT_FLAG && *static_cast<int*>(property->data) != 0;
        // Asked again: a Play or a seek may already have left the end behind.
        if (event.reply_userdata == kObserveEof && isTrue && open && Flag("eof-reached").value_or(false)) {
            SetFlag("pause", true);  // the end is a halt, whatever keep-open did
            stopped = true;
            PlayingEnded();
        }
        if (open)
            ShowMode();
    }

    // Waits for the entry being opened to be ready to play, handling every event on the way so
    // that nothing the asynchronous path needs is lost.
    void WaitUntilOpen()
    {
        // With the default timeout of 10 s this allows 2 * 10 + 5 = 25 s. The limit covers the
        // whole opening: each wait gets only what is left, however many events come in between.
        const auto deadline = std::chrono::steady_clock::now() + networkTimeout * 2 + std::chrono::seconds(5);
        for (;;) {
            if (loadFailure) {
                // mpv hands out queued events before log lines, so the line that explains the
                // failure may still be waiting behind the end of the file.
                Drain();
                throw Error(Reason(*loadFailure));
            }
            const auto left = deadline - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero()) {
                // Keeps mpv from going on with an entry that Open is about to give up.
                Command({"stop"});
                throw Error(Reason("opening the medium timed out"));
            }
            mpv_event* event = mpv_wait_event(mpv.get(), std::chrono::duration<double>(left).count());
            Handle(*event);
            // mpv restarts playback before it knows that no sound output would take the audio,
            // then drops the file; only a restart with an output in place means success.
            if (restarted && !loadFailure && HasAudioOutput())
                return;
        }
    }

    bool HasAudioOutput() const
    {
        std::unique_ptr<char, MpvStringFree> name(mpv_get_property_string(mpv.get(), "current-ao"));
        return name && *name;
    }

    std::string Reason(const std::string& failure) const
    {
        return firstComplaint.empty() ? failure : failure + " (" + firstComplaint + ")";
    }

    void StartLoading(const std::string& url)
    {
        started = false;
        restarted = false;
        seekTarget.reset();
        loadFailure.reset();
        firstComplaint.clear();
        // Set before the load, so that the new medium does not sound until Play lifts it.
        SetFlag("pause", true);
        const char* args[] = {"loadfile", url.c_str(), "replace", nullptr};
        mpv_node result{};
        if (mpv_command_ret(mpv.get(), args, &result) < 0)
            throw Error("The medium cannot be opened: " + url);
        std::unique_ptr<mpv_node, MpvNodeFree> owned(&result);
        // Holds -1 until the reply names the new entry's id. Events are matched against that id,
        // which tells them from late ones of the medium just replaced.
        entry = -1;
        if (result.format == MPV_FORMAT_NODE_MAP) {
            for (int i = 0; i < result.u.list->num; ++i) {
                if (std::strcmp(result.u.list->keys[i], "playlist_entry_id") == 0)
                    entry = result.u.list->values[i].u.int64;
            }
        }
    }
};

MediaPlayer::MediaPlayer(const QString& audioOutput, QWidget* parent)
    : QWidget(parent), impl_(std::make_unique<Impl>(*this))
{
    auto button = [this](QStyle::StandardPixmap icon, const QString& name, int left, int width) {
        auto* b = new QToolButton(this);
        b->setIcon(style()->standardIcon(icon));
        b->setAccessibleName(name);
        b->setGeometry(left, 0, width, 24);
        b->setEnabled(false);
        b->setFocusPolicy(Qt::TabFocus);
        return b;
    };
    // The widths 28 + 28 + 29 make up the 85 pixels the widget is resized to below.
    impl_->playButton = button(QStyle::SP_MediaPlay, "Play", 0, 28);
    impl_->pauseButton = button(QStyle::SP_MediaPause, "Pause", 28, 28);
    impl_->stopButton = button(QStyle::SP_MediaStop, "Stop", 56, 29);
    resize(85, 24);

    auto quietly = [this](void (MediaPlayer::*command)()) {
        return [this, command] {
            // The buttons follow the mode, so a refusal means the medium just went away.
            try {
                (this->*command)();
            } catch (const Error&) {
            }
            impl_->ShowMode();
        };
    };
    connect(impl_->playButton, &QToolButton::clicked, this, quietly(&MediaPlayer::Play));
    connect(impl_->pauseButton, &QToolButton::clicked, this, quietly(&MediaPlayer::Pause));
    connect(impl_->stopButton, &QToolButton::clicked, this, quietly(&MediaPlayer::Stop));

    // Qt sets the locale from the environment; mpv refuses to start unless numbers use '.'.
    std::setlocale(LC_NUMERIC, "C");
    impl_->mpv.reset(mpv_create());
    if (!impl_->mpv)
        throw Error("The media player cannot be created.");
    mpv_handle* mpv = impl_->mpv.get();
    const std::string ao = audioOutput.toStdString();
    if (!ao.empty())
        mpv_set_option_string(mpv, "ao", ao.c_str());
    // keep-open leaves a finished file loaded, which is what makes eof-reached observable and a
    // replay possible; idle keeps mpv running with nothing loaded. The first pair is spelled out
    // to give the list its element type.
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
                                      {"audio-client-name", "NUV"}})
        mpv_set_option_string(mpv, name, value);
    mpv_set_option_string(mpv, "network-timeout", Seconds(impl_->networkTimeout).c_str());
    if (mpv_initialize(mpv) < 0)
        throw Error("The media player cannot be started.");
    mpv_request_log_messages(mpv, "warn");
    mpv_observe_property(mpv, kObservePause, "pause", MPV_FORMAT_FLAG);
    mpv_observe_property(mpv, kObserveEof, "eof-reached", MPV_FORMAT_FLAG);
    mpv_set_wakeup_callback(mpv, &Impl::Wakeup, impl_.get());
}

MediaPlayer::~MediaPlayer()
{
    // Taken back before Impl goes. Its later members are destroyed before the mpv handle, so a
    // wakeup during mpv's shutdown would reach an object partly gone.
    if (impl_->mpv)
        mpv_set_wakeup_callback(impl_->mpv.get(), nullptr, nullptr);
}

MediaMode MediaPlayer::Mode() const
{
    return impl_->Mode();
}

QString MediaPlayer::FileName() const
{
    return impl_->fileName;
}

void MediaPlayer::SetFileName(const QString& url)
{
    impl_->fileName = url;
}

void MediaPlayer::SetNetworkTimeout(std::chrono::milliseconds timeout)
{
    // WaitUntilOpen computes its deadline from the field and mpv applies the property to its
    // connections, so the two change together.
    impl_->networkTimeout = timeout;
    mpv_set_property_string(impl_->mpv.get(), "network-timeout", Seconds(timeout).c_str());
}

// Blocks the calling thread until the medium is ready or an Error is thrown. A medium already open
// is closed first, so after a failure nothing is open.
void MediaPlayer::Open()
{
    Impl& p = *impl_;
    p.Unload();
    if (p.fileName.isEmpty())
        throw Error("No file name is set.");
    // Makes a freshly opened medium report mpStopped, although to mpv it is merely paused.
    p.stopped = true;
    p.StartLoading(p.fileName.toStdString());
    try {
        p.WaitUntilOpen();
    } catch (const Error&) {
        // Late events of the failed entry no longer match and are ignored.
        p.entry = 0;
        p.ShowMode();
        throw;
    }
    // Set only after the wait: until then EndFile takes an end for a failed load, and log lines
    // are collected to explain it.
    p.open = true;
    p.ShowMode();
    p.Completed();
}

void MediaPlayer::Close()
{
    if (impl_->Unload())
        impl_->Completed();
}

void MediaPlayer::Play()
{
    Impl& p = *impl_;
    p.RequireOpen();
    // A medium that has reached its end is played again from the start.
    if (p.Flag("eof-reached").value_or(false))
        p.SeekTo(0);
    p.SetFlag("pause", false);
    p.stopped = false;
    p.ShowMode();
    p.PlayingStarted();
}

void MediaPlayer::Pause()
{
    Impl& p = *impl_;
    p.RequireOpen();
    // A stopped medium stays stopped, as only a playing one can become paused. The request made
    // for this Pause is answered in both cases.
    if (p.Mode() == mpPlaying) {
        p.SetFlag("pause", true);
        p.stopped = false;
        p.PlayingEnded();
    }
    p.ShowMode();
    p.Completed();
}

void MediaPlayer::Stop()
{
    Impl& p = *impl_;
    p.RequireOpen();
    // Halted before the seek, so that nothing is heard from the beginning. A stream that cannot
    // seek is halted where it is.
    p.SetFlag("pause", true);
    p.SeekTo(0);
    p.stopped = true;
    p.PlayingEnded();
    p.ShowMode();
    p.Completed();
}

int MediaPlayer::Length() const
{
    impl_->RequireOpen();
    // A medium whose duration mpv does not know has length 0.
    return Milliseconds(impl_->Number("duration").value_or(0.0));
}

void MediaPlayer::SetPosition(int ms)
{
    Impl& p = *impl_;
    p.RequireOpen();
    p.SeekTo(ms);
    p.Completed();
}

int MediaPlayer::Position() const
{
    // Unlike Length this does not throw without a medium, but gives 0. A negative time-pos is
    // reported as 0 too.
    if (!impl_->open)
        return 0;
    if (impl_->seekTarget)
        return *impl_->seekTarget;
    return std::max(0, Milliseconds(impl_->Number("time-pos").value_or(0.0)));
}

void MediaPlayer::SetNotify(bool notify)
{
    // Applies to the next command that completes or starts playing, which uses it up; set it again
    // before each command that should notify.
    impl_->notifyRequested = notify;
}

}  // namespace nuv
