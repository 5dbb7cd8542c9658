// SPDX-License-Identifier: GPL-3.0-or-later

#include "Mp3Frames.h"

#include <array>
#include <stdexcept>

namespace nuv::tools {
namespace {

// Builds MP3 bytes by hand: silent frames, and a picture tag to go in front of them. silentMp3
// repeats one frame per piece until the running time is covered; id3WithPicture nests a picture
// frame in a tag, and the two levels encode their sizes differently.
constexpr std::array<int, 15> kRates = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
constexpr int kSamplesPerFrame = 1152;

std::string frame(int kbps)
{
    // A rate's position in kRates is its code in the header, so the table's order matters: 128 is
    // at 9, giving a third byte of 0x94 and a frame of 384 bytes. Rate 0 matches index 0 and is
    // rejected.
    int index = 0;
    while (index < static_cast<int>(kRates.size()) && kRates[static_cast<std::size_t>(index)] != kbps)
        ++index;
    if (index == 0 || index == static_cast<int>(kRates.size()))
        throw std::invalid_argument("not a Layer III bit rate");
    // 144 * rate / 48 kHz bytes: a whole number for every rate, so no padding is needed.
    std::string bytes(static_cast<std::size_t>(144 * kbps * 1000 / 48'000), '\0');
    bytes[0] = '\xFF';
    bytes[1] = '\xFB';                                // MPEG-1, Layer III, no CRC
    bytes[2] = static_cast<char>(index << 4 | 0x04);  // the rate, 48 kHz, no padding
    bytes[3] = '\xC0';                                // mono
    return bytes;
}

std::string syncsafe(std::size_t size)
{
    // Seven bits go in each byte, leaving the top bit clear: 300 becomes 00 00 02 2C. Four bytes
    // hold 28 bits.
    std::string out(4, '\0');
    for (int i = 3; i >= 0; --i) {
        out[static_cast<std::size_t>(i)] = static_cast<char>(size & 0x7F);
        size >>= 7;
    }
    return out;
}

std::string bigEndian(std::size_t size)
{
    std::string out(4, '\0');
    for (int i = 3; i >= 0; --i) {
        out[static_cast<std::size_t>(i)] = static_cast<char>(size & 0xFF);
        size >>= 8;
    }
    return out;
}

}  // namespace

std::string silentMp3(const std::vector<Mp3Piece>& pieces)
{
    std::string out;
    long long samples = 0;
    long long wanted = 0;
    for (const Mp3Piece& piece : pieces) {
        const std::string one = frame(piece.kbps);
        wanted += static_cast<long long>(piece.seconds) * 48'000;
        // Totals run across pieces, so rounding up to whole frames does not accumulate: three
        // one-second pieces get 42, 42 and 41 frames.
        for (; samples < wanted; samples += kSamplesPerFrame)
            out += one;
    }
    return out;
}

std::string id3WithPicture(std::size_t pictureBytes)
{
    // APIC: text encoding, MIME type, picture type (front cover), empty description, the data.
    std::string apic = std::string(1, '\0') + "image/jpeg" + std::string(1, '\0') + "\x03" + std::string(1, '\0');
    apic += std::string(pictureBytes, '\x55');
    const std::string frameHeader = "APIC" + bigEndian(apic.size()) + std::string(2, '\0');
    const std::string body = frameHeader + apic;
    // Each size leaves out its own ten-byte header: a 1000-byte picture gives 1014 inside and 1024
    // here.
    return "ID3" + std::string("\x03\x00\x00", 3) + syncsafe(body.size()) + body;
}

}  // namespace nuv::tools
