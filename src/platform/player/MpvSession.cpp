// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/player/MpvSession.h"

#include "core/Error.h"
#include "platform/player/detail/MpvLibrary.h"

#include <QMetaObject>
#include <QObject>
#include <atomic>
#include <cstring>
#include <iterator>
#include <utility>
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

using Property = MpvEvent::Property;

std::string seconds(std::chrono::milliseconds ms)
{
    return std::to_string(static_cast<double>(ms.count()) / 1000.0);
}

// ffmpeg's HTTP reader goes back for the rest after a drop, asking for the bytes it lacks, at once
// and a second later: a blip is bridged without a gap. Its backoff grows from there (3, 7, 15 s...),
// so a longer outage is left to the player, which asks again at a steady pace once the audio
// fetched before the drop has been played. Without byte ranges the reader cannot continue where it
// was, and a stream that started again from its first byte would play the wrong audio, so such a
// stream is not reconnected. Connections refused at the first open are not retried either: that
// failure is reported at once.
constexpr std::pair<const char*, const char*> kReconnect[] = {
    {"reconnect", "1"}, {"reconnect_streamed", "0"}, {"reconnect_delay_max", "1"}};

// An MP3 without a table of contents would otherwise be read from its start up to the place of a
// seek or a reopen; with fastseek ffmpeg estimates the byte from the bit rate and asks for it by
// range. Formats with an index of their own (M4A, Ogg, Opus) seek by it as before.
constexpr const char* kFastSeek = "fflags=+fastseek";

MpvEvent propertyEvent(const mpv_event& event)
{
    MpvEvent told{.kind = MpvEvent::Kind::PropertyChanged};
    told.property = static_cast<Property>(event.reply_userdata);
    const auto* property = static_cast<mpv_event_property*>(event.data);
    if (property->format == MPV_FORMAT_FLAG)
        told.flag = *static_cast<int*>(property->data) != 0;
    else if (property->format == MPV_FORMAT_DOUBLE)
        told.number = *static_cast<double*>(property->data);
    else if (property->format == MPV_FORMAT_STRING)
        told.value = *static_cast<char**>(property->data);
    return told;
}

std::optional<MpvEvent> translate(const mpv_event& event)
{
    using Kind = MpvEvent::Kind;
    switch (event.event_id) {
        case MPV_EVENT_LOG_MESSAGE: {
            const auto* message = static_cast<mpv_event_log_message*>(event.data);
            std::string text = message->text;
            while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
                text.pop_back();
            return MpvEvent{.kind = Kind::Log, .prefix = message->prefix, .text = text};
        }
        case MPV_EVENT_START_FILE:
            return MpvEvent{.kind = Kind::FileStarted,
                            .entry = static_cast<mpv_event_start_file*>(event.data)->playlist_entry_id};
        case MPV_EVENT_SEEK:
            return MpvEvent{.kind = Kind::Seeking};
        case MPV_EVENT_PLAYBACK_RESTART:
            return MpvEvent{.kind = Kind::PlaybackRestarted};
        case MPV_EVENT_END_FILE: {
            const auto* end = static_cast<mpv_event_end_file*>(event.data);
            const bool failed = end->reason == MPV_END_FILE_REASON_ERROR;
            return MpvEvent{.kind = Kind::FileEnded,
                            .entry = end->playlist_entry_id,
                            .failed = failed,
                            .unreadable = failed && end->error == MPV_ERROR_LOADING_FAILED,
                            .text = failed ? mpvLibrary().errorString(end->error) : ""};
        }
        case MPV_EVENT_PROPERTY_CHANGE:
            return propertyEvent(event);
        default:
            return std::nullopt;
    }
}

}  // namespace

struct MpvSession::Impl {
    QObject* context = nullptr;
    EventHandler handler;
    MpvHandle mpv;
    std::atomic<bool> drainQueued{false};

    static void wakeup(void* data)
    {
        auto* self = static_cast<Impl*>(data);
        if (self->drainQueued.exchange(true))
            return;
        QMetaObject::invokeMethod(
            self->context, [self] { self->drain(); }, Qt::QueuedConnection);
    }

    void drain()
    {
        drainQueued = false;
        while (mpv) {
            const mpv_event* event = mpvLibrary().waitEvent(mpv.get(), 0);
            if (event->event_id == MPV_EVENT_NONE)
                break;
            if (const auto told = translate(*event))
                handler(*told);
        }
    }

    // Throws when mpv refuses a setting: the player would not behave as the model expects (an end
    // kept open, no scripts or configuration of its own, the network timeout), and without the
    // ones that guard the connection (certificates verified, against which store) it must not go
    // on at all.
    void setOptions(const MpvSettings& settings)
    {
        const auto set = [this](const char* name, const std::string& value) {
            if (mpvLibrary().setOptionString(mpv.get(), name, value.c_str()) < 0)
                throw Error(std::string("The media player refused its setting ") + name + ".");
        };
        if (!settings.audioOutput.isEmpty())
            set("ao", settings.audioOutput.toStdString());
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
                                          {"volume-max", "130"},
                                          {"demuxer-lavf-o", kFastSeek}})
            set(name, value);
        set("user-agent", settings.userAgent.toStdString());
        // mpv trusts any certificate unless told otherwise; the player trusts what every other
        // request does.
        set("network-timeout", seconds(settings.networkTimeout));
        const auto guard = [this](const char* name, const std::string& value) {
            if (mpvLibrary().setOptionString(mpv.get(), name, value.c_str()) < 0)
                throw Error("The media player refused to verify secure connections.");
        };
        guard("tls-verify", "yes");
        if (!settings.caFile.empty())
            guard("tls-ca-file", settings.caFile);
    }

    // Throws when mpv will not tell one of them: the model knows only what it is told.
    void observe()
    {
        const auto watch = [this](Property property, const char* name, mpv_format format) {
            if (mpvLibrary().observeProperty(mpv.get(), static_cast<std::uint64_t>(property), name, format) < 0)
                throw Error("The media player cannot be started.");
        };
        watch(Property::Pause, "pause", MPV_FORMAT_FLAG);
        watch(Property::EofReached, "eof-reached", MPV_FORMAT_FLAG);
        watch(Property::Speed, "speed", MPV_FORMAT_DOUBLE);
        watch(Property::Volume, "volume", MPV_FORMAT_DOUBLE);
        watch(Property::Seekable, "seekable", MPV_FORMAT_FLAG);
        watch(Property::PartiallySeekable, "partially-seekable", MPV_FORMAT_FLAG);
        // Playing, mpv tells the position about a dozen times a second, each a wake-up; a whole
        // second would do for the clock, but not for the place a pause or a lost connection keeps.
        watch(Property::Position, "time-pos", MPV_FORMAT_DOUBLE);
        watch(Property::AudioOutput, "current-ao", MPV_FORMAT_STRING);
        // Told once a frame of audio has been decoded: a medium that opens yet holds none that
        // decodes never tells it. It moves with the position, on the same wake-ups.
        watch(Property::AudioPts, "audio-pts", MPV_FORMAT_DOUBLE);
        // A length estimated from the bytes and the bit rate changes as more of the medium is read.
        watch(Property::Duration, "duration", MPV_FORMAT_DOUBLE);
        watch(Property::PausedForCache, "paused-for-cache", MPV_FORMAT_FLAG);
        watch(Property::Seeking, "seeking", MPV_FORMAT_FLAG);
        // The end of what the demuxer holds, as demuxer-cache-state's cache-end tells it.
        watch(Property::CacheEnd, "demuxer-cache-time", MPV_FORMAT_DOUBLE);
        // Whether the demuxer has stopped reading: told with the cache's end, so when the reading
        // ended can be told from when data last came.
        watch(Property::CacheIdle, "demuxer-cache-idle", MPV_FORMAT_FLAG);
        watch(Property::FileSize, "file-size", MPV_FORMAT_DOUBLE);
    }
};

MpvSession::MpvSession(QObject& context, EventHandler handler) : impl_(std::make_unique<Impl>())
{
    impl_->context = &context;
    impl_->handler = std::move(handler);
}

MpvSession::~MpvSession()
{
    if (impl_->mpv)
        mpvLibrary().setWakeupCallback(impl_->mpv.get(), nullptr, nullptr);
}

bool MpvSession::started() const
{
    return impl_->mpv != nullptr;
}

void MpvSession::start(const MpvSettings& settings)
{
    Impl& p = *impl_;
    if (p.mpv)
        return;
    p.mpv.reset(mpvLibrary().create());
    if (!p.mpv)
        throw Error("The media player cannot be created.");
    try {
        p.setOptions(settings);
        if (mpvLibrary().initialize(p.mpv.get()) < 0)
            throw Error("The media player cannot be started.");
        // Speed and volume are told back as mpv took them, so a refusal shows there.
        setNumber("speed", settings.speed);
        setNumber("volume", settings.volumePercent);
        if (mpvLibrary().requestLogMessages(p.mpv.get(), "warn") < 0)
            throw Error("The media player cannot be started.");
        p.observe();
    } catch (const Error&) {
        p.mpv.reset();
        throw;
    }
    mpvLibrary().setWakeupCallback(p.mpv.get(), &Impl::wakeup, &p);
}

bool MpvSession::setProxy(const std::string& proxy)
{
    if (!impl_->mpv || mpvLibrary().setPropertyString(impl_->mpv.get(), "http-proxy", proxy.c_str()) < 0)
        return false;
    // mpv passes its own setting on only when it is not empty; ffmpeg's option set to nothing
    // means no proxy. A map, as the address may hold any character.
    std::vector<std::pair<const char*, const char*>> options(std::begin(kReconnect), std::end(kReconnect));
    options.emplace_back("http_proxy", proxy.c_str());
    std::vector<mpv_node> values;
    std::vector<char*> keys;
    for (const auto& [key, value] : options) {
        mpv_node node{};
        node.format = MPV_FORMAT_STRING;
        node.u.string = const_cast<char*>(value);
        values.push_back(node);
        keys.push_back(const_cast<char*>(key));
    }
    mpv_node_list list{static_cast<int>(values.size()), values.data(), keys.data()};
    mpv_node map{};
    map.format = MPV_FORMAT_NODE_MAP;
    map.u.list = &list;
    return mpvLibrary().setProperty(impl_->mpv.get(), "stream-lavf-o", MPV_FORMAT_NODE, &map) >= 0;
}

bool MpvSession::setNetworkTimeout(std::chrono::milliseconds timeout)
{
    return setText("network-timeout", seconds(timeout));
}

bool MpvSession::setFlag(const char* name, bool value)
{
    int flag = value ? 1 : 0;
    return impl_->mpv && mpvLibrary().setProperty(impl_->mpv.get(), name, MPV_FORMAT_FLAG, &flag) >= 0;
}

bool MpvSession::setNumber(const char* name, double value)
{
    return impl_->mpv && mpvLibrary().setProperty(impl_->mpv.get(), name, MPV_FORMAT_DOUBLE, &value) >= 0;
}

bool MpvSession::setText(const char* name, const std::string& value)
{
    return impl_->mpv && mpvLibrary().setPropertyString(impl_->mpv.get(), name, value.c_str()) >= 0;
}

bool MpvSession::command(std::initializer_list<const char*> words)
{
    if (!impl_->mpv)
        return false;
    std::vector<const char*> args(words);
    args.push_back(nullptr);
    return mpvLibrary().command(impl_->mpv.get(), args.data()) >= 0;
}

std::vector<std::string> loadfileCommand(unsigned long clientApiVersion, const std::string& url, int startMs)
{
    std::vector<std::string> words{"loadfile", url, "replace"};
    if (startMs <= 0)
        return words;
    constexpr unsigned long kIndexArgument = 2UL << 16 | 3UL;
    if (clientApiVersion >= kIndexArgument)
        words.emplace_back("-1");
    // A start given at the load reaches a place even in a stream without byte ranges, which mpv
    // then reads up to it; a seek after the load could not.
    words.push_back("start=" + std::to_string(static_cast<double>(startMs) / 1000.0) + ",force-seekable=yes");
    return words;
}

std::int64_t MpvSession::load(const std::string& url, int startMs)
{
    if (!impl_->mpv)
        throw Error("The medium cannot be opened.");
    const std::vector<std::string> words = loadfileCommand(mpvLibrary().clientApiVersion(), url, startMs);
    std::vector<const char*> args;
    for (const std::string& word : words)
        args.push_back(word.c_str());
    args.push_back(nullptr);
    mpv_node result{};
    // The address stays out of the reason: it may carry the user's password.
    if (mpvLibrary().commandRet(impl_->mpv.get(), args.data(), &result) < 0)
        throw Error("The medium cannot be opened.");
    std::unique_ptr<mpv_node, MpvNodeFree> owned(&result);
    if (result.format == MPV_FORMAT_NODE_MAP) {
        for (int i = 0; i < result.u.list->num; ++i) {
            const mpv_node& value = result.u.list->values[i];
            if (std::strcmp(result.u.list->keys[i], "playlist_entry_id") == 0 && value.format == MPV_FORMAT_INT64)
                return value.u.int64;
        }
    }
    // Without its entry, the medium's events could not be told from another's.
    command({"stop"});
    throw Error("The medium cannot be opened.");
}

void MpvSession::drain()
{
    impl_->drain();
}

}  // namespace nuv
