// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QObject;

namespace nuv {

// What libmpv told, in the order it told it.
struct MpvEvent {
    enum class Kind {
        FileStarted,        // entry
        PlaybackRestarted,  // playback goes on after a load or a jump
        Seeking,            // a jump has been taken up
        FileEnded,          // entry; failed and text (the reason) when an error ended it
        Log,                // prefix and text of a warning or an error
        PropertyChanged,    // property, with flag, number or text when it has a value
    };
    enum class Property {
        Other,
        Pause,
        EofReached,
        Speed,
        Volume,
        Seekable,
        PartiallySeekable,
        Position,
        PausedForCache,
        Seeking,
        CacheEnd,
        Duration,
        AudioOutput,  // text: the sound output in use, empty for none
        AudioPts,     // number: the audio decoded and sent out, none until a frame has been
        CacheIdle,    // flag: the demuxer is not reading, at the end of the medium or with its cache full
        FileSize,     // number: the medium's size in bytes, none when the server did not say
    };

    Kind kind = Kind::Log;
    std::int64_t entry = 0;
    bool failed = false;
    // Failed as the medium could not be read at all: not its format, not its decoding.
    bool unreadable = false;
    std::string prefix;
    std::string text;
    Property property = Property::Other;
    std::optional<bool> flag;
    std::optional<double> number;
    std::optional<std::string> value;  // a property's text
};

// How the player is set up when it starts.
struct MpvSettings {
    QString audioOutput;  // mpv's "ao"; empty for the system's default
    std::chrono::milliseconds networkTimeout{10'000};
    QString userAgent;
    // The certificates the player's https connections are verified against.
    std::string caFile;
    double speed = 1.0;
    double volumePercent = 100.0;
};

// The words of mpv's `loadfile` that replaces what is loaded with `url`, started at `startMs`.
// From client API 2.3 (mpv 0.38) on, an insertion index comes before the per-file options;
// older players take the options in its place.
std::vector<std::string> loadfileCommand(unsigned long clientApiVersion, const std::string& url, int startMs);

// One libmpv player, loaded and started on demand, with the options NUV plays by. Used on the
// thread that made it: libmpv's own thread only asks `context`'s event loop to come back and
// drain the events, which go to the handler one by one. What the player knows arrives as events
// (its properties are observed), so it is never asked and waited for.
class MpvSession {
public:
    using EventHandler = std::function<void(const MpvEvent&)>;

    MpvSession(QObject& context, EventHandler handler);
    ~MpvSession();
    MpvSession(const MpvSession&) = delete;
    MpvSession& operator=(const MpvSession&) = delete;

    bool started() const;
    // Loads libmpv and starts the player, unless it runs already. Throws nuv::Error when it
    // cannot; the next call tries again.
    void start(const MpvSettings& settings);

    // False when mpv, once started, refused it.
    bool setNetworkTimeout(std::chrono::milliseconds timeout);
    // The HTTP proxy for the media loaded from now on; empty for none, whatever the environment
    // says (ffmpeg would otherwise read http_proxy for itself). False when mpv refused it.
    bool setProxy(const std::string& proxy);

    // Sets a property; false (and no effect) before the start or when mpv refuses it.
    bool setFlag(const char* name, bool value);
    bool setNumber(const char* name, double value);
    bool setText(const char* name, const std::string& value);

    // False when mpv refused the command.
    bool command(std::initializer_list<const char*> words);
    // Loads `url` in place of whatever is loaded, to start at `startMs`; returns its playlist
    // entry, or throws nuv::Error.
    std::int64_t load(const std::string& url, int startMs = 0);

    // Hands every waiting event to the handler now.
    void drain();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace nuv
