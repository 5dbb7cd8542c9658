// SPDX-License-Identifier: GPL-3.0-or-later

#include "Mp4Audio.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>

namespace nuv::tools {
namespace {

// Assembles an MP4 file as strings, from the innermost boxes outwards. pcmMp4 generates the
// samples and moov describes them, including the absolute file position of each chunk, so the
// place of the audio must be known before the final index is built. The sample count passed to
// moov has to match the PCM data that is written.
constexpr std::uint32_t kRate = 8'000;
constexpr std::uint32_t kBytesPerSample = 2;

std::string u16(std::uint32_t v)
{
    // Most significant byte first, as MP4 fields are: 0x1234 gives 12 34. Higher bits are dropped.
    return {static_cast<char>(v >> 8 & 0xFF), static_cast<char>(v & 0xFF)};
}

std::string u32(std::uint32_t v)
{
    return u16(v >> 16) + u16(v & 0xFFFF);
}

std::string box(const char* type, const std::string& payload)
{
    // The size counts its own four bytes and the type's four, so a 4-byte payload gives 12. The
    // type must be exactly four characters.
    return u32(static_cast<std::uint32_t>(8 + payload.size())) + type + payload;
}

std::string box(const char* type, std::initializer_list<std::string> children)
{
    std::string payload;
    for (const auto& child : children)
        payload += child;
    return box(type, payload);
}

// A "full box": version 0 and flags, then the payload.
std::string fullBox(const char* type, std::uint32_t flags, const std::string& payload)
{
    return box(type, u32(flags) + payload);
}

std::string unityMatrix()
{
    // The entries are fixed-point: 1.0 is 0x00010000 in most places, but 0x40000000 in the last
    // one, which has 30 fraction bits.
    return u32(0x00010000) + u32(0) + u32(0) + u32(0) + u32(0x00010000) + u32(0) + u32(0) + u32(0) + u32(0x40000000);
}

std::string moov(std::uint32_t samples, std::uint32_t dataOffset)
{
    // The movie and track headers count in milliseconds, while the media header counts in samples:
    // two seconds are 2000 in the former and 16,000 in the latter.
    const std::uint32_t ms = samples / (kRate / 1000);
    const auto mvhd = fullBox("mvhd", 0,
                              u32(0) + u32(0) + u32(1000) + u32(ms) + u32(0x00010000) + u16(0x0100) + u16(0) + u32(0) +
                                  u32(0) + unityMatrix() + std::string(24, '\0') + u32(2));
    const auto tkhd = fullBox("tkhd", 3,
                              u32(0) + u32(0) + u32(1) + u32(0) + u32(ms) + u32(0) + u32(0) + u16(0) + u16(0) +
                                  u16(0x0100) + u16(0) + unityMatrix() + u32(0) + u32(0));
    const auto mdhd = fullBox("mdhd", 0, u32(0) + u32(0) + u32(kRate) + u32(samples) + u16(0x55C4) + u16(0));
    const auto hdlr = fullBox("hdlr", 0, u32(0) + "soun" + std::string(12, '\0') + std::string("Sound") + '\0');
    // Flag 1 on the url entry says the audio is in this same file, so its location stays empty.
    const auto dinf = box("dinf", {fullBox("dref", 0, u32(1) + fullBox("url ", 1, ""))});
    // A sound sample entry: one channel of 16 bits at the rate, each PCM frame a sample.
    const auto sowt = box("sowt", std::string(6, '\0') + u16(1) + u16(0) + u16(0) + u32(0) + u16(1) + u16(16) + u16(0) +
                                      u16(0) + u32(kRate << 16));
    // A chunk a second, each holding a second of samples.
    const std::uint32_t chunks = samples / kRate;
    std::string offsets;
    for (std::uint32_t i = 0; i < chunks; ++i)
        offsets += u32(dataOffset + i * kRate * kBytesPerSample);
    // Uniform audio keeps these tables short: one run gives every sample a duration of one tick,
    // one entry covers all chunks, and one common size replaces a list of sizes.
    const auto stbl = box(
        "stbl", {fullBox("stsd", 0, u32(1) + sowt), fullBox("stts", 0, u32(1) + u32(samples) + u32(1)),
                 fullBox("stsc", 0, u32(1) + u32(1) + u32(kRate) + u32(1)),
                 fullBox("stsz", 0, u32(kBytesPerSample) + u32(samples)), fullBox("stco", 0, u32(chunks) + offsets)});
    const auto minf = box("minf", {fullBox("smhd", 0, u32(0)), dinf, stbl});
    return box("moov", {mvhd, box("trak", {tkhd, box("mdia", {mdhd, hdlr, minf})})});
}

}  // namespace

std::string pcmMp4(int seconds, Mp4Index index)
{
    const auto samples = static_cast<std::uint32_t>(seconds) * kRate;
    std::string pcm;
    pcm.reserve(samples * kBytesPerSample);
    for (std::uint32_t i = 0; i < samples; ++i) {
        const auto value = static_cast<std::int16_t>(2000.0 * std::sin(2.0 * M_PI * 440.0 * i / kRate));
        // Going through unsigned makes the shift below yield the plain high byte for negative
        // samples too.
        const auto bits = static_cast<std::uint16_t>(value);
        pcm += static_cast<char>(bits & 0xFF);  // 'sowt' is little-endian
        pcm += static_cast<char>(bits >> 8);
    }
    const auto ftyp = box("ftyp", std::string("isom") + u32(0x200) + "isom" + "mp41");
    const auto mdatHeader = u32(static_cast<std::uint32_t>(8 + pcm.size())) + "mdat";
    if (index == Mp4Index::Last)
        return ftyp + mdatHeader + pcm + moov(samples, static_cast<std::uint32_t>(ftyp.size() + 8));
    // The index's size does not depend on where the data is, so it is made once to learn it.
    const auto indexSize = moov(samples, 0).size();
    const auto dataOffset = static_cast<std::uint32_t>(ftyp.size() + indexSize + 8);
    return ftyp + moov(samples, dataOffset) + mdatHeader + pcm;
}

}  // namespace nuv::tools
