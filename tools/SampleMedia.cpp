// SPDX-License-Identifier: GPL-3.0-or-later

#include "SampleMedia.h"

#include "FeedServer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

namespace nuv::tools {
namespace {

// A prime period, so that a body read from the wrong offset almost never matches by accident.
constexpr std::uint64_t kPatternPeriod = 65521;

// The /bytes pattern, repeated far enough that any chunk can be sent straight out of it without copying.
const std::vector<char>& PatternRun()
{
    // Built once, on first use; C++ makes other threads wait for that. An offset within the period
    // is at most 65520, so one period plus one chunk leaves at least kWriteChunk bytes after it.
    static const std::vector<char> run = [] {
        std::vector<char> bytes(kPatternPeriod + detail::kWriteChunk);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = FeedServer::byteAt(i);
        }
        return bytes;
    }();
    return run;
}

// Both kinds of quote are escaped because the result also goes into attributes. Each input
// character is handled once, so the ampersands added here are not escaped again.
std::string XmlEscaped(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Episode n came out n days after the podcast began, at noon UTC.
std::string PubDate(int id)
{
    using namespace std::chrono;
    // Fixed English names, as RSS dates require; the library's own date formatting may follow the
    // locale.
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Id 1 gives "Sat, 02 Mar 2024 12:00:00 +0000".
    const sys_days day = sys_days{year{2024} / March / 1} + days{id};
    const year_month_day date{day};
    char text[40];
    // c_encoding counts from Sunday as 0, matching kDays, while months count from 1 and need the
    // -1.
    std::snprintf(text, sizeof text, "%s, %02u %s %d 12:00:00 +0000", kDays[weekday{day}.c_encoding()],
                  unsigned{date.day()}, kMonths[unsigned{date.month()} - 1], int{date.year()});
    return text;
}

// Works out the length of toneWav's result without making it, so header size, clamps and sample
// width must match there, or the feed would announce a wrong length. 20 seconds at 22050 give 44 +
// 882000 = 882044 bytes.
std::uint64_t WavSize(int seconds, int sampleRate)
{
    return 44 + std::uint64_t(std::max(seconds, 0)) * std::uint64_t(std::max(sampleRate, 1)) * 2;
}

// Lowest byte first, on any host: 22050 is 0x5622 and goes out as 0x22, 0x56.
void PutLittleEndian(std::string& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xff);
    }
}

std::string WavHeader(std::uint32_t dataSize, std::uint32_t sampleRate)
{
    std::string h = "RIFF";
    // The RIFF size leaves out its own first 8 bytes, so of the 44-byte header 36 count.
    PutLittleEndian(h, 36 + dataSize, 4);
    h += "WAVEfmt ";
    PutLittleEndian(h, 16, 4);  // size of the fmt chunk
    PutLittleEndian(h, 1, 2);   // PCM
    PutLittleEndian(h, 1, 2);   // mono
    PutLittleEndian(h, sampleRate, 4);
    PutLittleEndian(h, sampleRate * 2, 4);  // bytes per second
    PutLittleEndian(h, 2, 2);               // bytes per frame
    PutLittleEndian(h, 16, 2);              // bits per sample
    h += "data";
    PutLittleEndian(h, dataSize, 4);
    return h;
}

// A slow arpeggio over a pentatonic scale, each note faded in and out so nothing clicks.
double ToneSample(double t, double rootHz)
{
    static constexpr double kScale[] = {1.0, 9.0 / 8, 5.0 / 4, 3.0 / 2, 5.0 / 3, 2.0, 5.0 / 3, 3.0 / 2};
    constexpr double kNoteSeconds = 0.5;
    // At t = 1.3 this is note 2, 0.3 seconds in, at 5/4 of the root. The 8 steps repeat every 4
    // seconds.
    const auto note = static_cast<std::size_t>(t / kNoteSeconds);
    const double inNote = t - double(note) * kNoteSeconds;
    const double hz = rootHz * kScale[note % std::size(kScale)];
    // Rises over the first 0.02 seconds and falls over the last 0.08, so it is one half at 0.01
    // and again at 0.46.
    const double envelope = std::min({1.0, inNote / 0.02, (kNoteSeconds - inNote) / 0.08});
    const double phase = 2 * std::numbers::pi * hz * t;
    // The two sines can add up to 1.2 at most, so dividing by that keeps the result within 0.3
    // either way.
    return 0.3 * envelope * (std::sin(phase) + 0.2 * std::sin(2 * phase)) / 1.2;
}

}  // namespace

// The pattern repeats, so offset 65521 points at the same place as offset 0.
const char* detail::PatternAt(std::uint64_t offset)
{
    return PatternRun().data() + offset % kPatternPeriod;
}

// The ids become the numbers in the audio paths and must be unique, since a lookup takes the first
// match.
std::vector<SampleEpisode> FeedServer::defaultEpisodes()
{
    constexpr int kRate = 22050;
    return {
        {"Episode 1: Welcome to NUV", 1, 20, kRate},
        {"Episode 2: Listening on the Go", 2, 45, kRate},
        {"Episode 3: Downloads & Other Stories", 3, 75, kRate},
        {"Episode 4: Seeking \"Just the Right\" Moment", 4, 120, kRate},
        {"Episode 5: The Long Goodbye", 5, 180, kRate},
    };
}

// The audio addresses must keep the form that the server's Find recognises.
std::string FeedServer::feedXml(const std::vector<SampleEpisode>& episodes, const std::string& baseUrl)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\">\n<channel>\n";
    xml += "  <title>NUV Sample Podcast</title>\n";
    xml += "  <link>" + XmlEscaped(baseUrl + "/") + "</link>\n";
    xml += "  <description>Short generated tones for trying out NUV.</description>\n";
    for (const auto& episode : episodes) {
        const auto url = baseUrl + "/audio/" + std::to_string(episode.id) + ".wav";
        xml += "  <item>\n";
        xml += "    <title>" + XmlEscaped(episode.title) + "</title>\n";
        xml += "    <enclosure url=\"" + XmlEscaped(url) + "\" length=\"" +
               std::to_string(WavSize(episode.seconds, episode.sampleRate)) + "\" type=\"audio/wav\"/>\n";
        // Depends on the id alone, so an episode keeps its guid when the server's port changes.
        xml += "    <guid isPermaLink=\"false\">nuv-sample-" + std::to_string(episode.id) + "</guid>\n";
        xml += "    <pubDate>" + PubDate(episode.id) + "</pubDate>\n";
        xml += "  </item>\n";
    }
    xml += "</channel>\n</rss>\n";
    return xml;
}

// Negative seconds give a header with no samples. The key follows the seconds modulo 12: 20 gives
// 8 semitones above 220 Hz, about 349 Hz.
std::string FeedServer::toneWav(int seconds, int sampleRate)
{
    sampleRate = std::max(sampleRate, 1);
    const auto frames = std::size_t(std::max(seconds, 0)) * std::size_t(sampleRate);
    // Episodes of different lengths get different keys, from A3 up the chromatic scale.
    const double rootHz = 220.0 * std::pow(2.0, double(std::max(seconds, 0) % 12) / 12.0);
    std::string wav = WavHeader(std::uint32_t(frames * 2), std::uint32_t(sampleRate));
    wav.reserve(wav.size() + frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        // The peak is about 32767 * 0.3 = 9830, well inside 16 bits. The unsigned cast below keeps
        // the bit pattern of negative samples.
        const auto sample = static_cast<std::int16_t>(std::lround(32767 * ToneSample(double(i) / sampleRate, rootHz)));
        PutLittleEndian(wav, std::uint16_t(sample), 2);
    }
    return wav;
}

// Depends on the offset alone, so a reader can check any part of a /bytes body without having the
// rest.
char FeedServer::byteAt(std::uint64_t i)
{
    const auto k = static_cast<std::uint32_t>(i % kPatternPeriod);
    // The product wraps modulo 2 to the 32nd and its top byte is kept: k = 1 gives 0x9E.
    return static_cast<char>((k * 2654435761u) >> 24);
}

}  // namespace nuv::tools
