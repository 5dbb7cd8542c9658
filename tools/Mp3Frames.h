// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace nuv::tools {

// MPEG-1 Layer III audio made without an encoder: mono 48 kHz frames of silence (24 ms each), the
// side information and the data all zero, which every decoder plays as silence. Each frame is as
// long as its bit rate says, so a file of one rate is constant-bit-rate and the bytes of a place are
// known: at 128 kbit/s, 16 000 bytes a second.
struct Mp3Piece {
    int seconds;
    int kbps;  // one of the Layer III rates: 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320
};

// The pieces one after the other, without a Xing or VBRI header: a player estimates the length
// from the first frame's rate and the size, as it must for many real files.
std::string silentMp3(const std::vector<Mp3Piece>& pieces);
// An ID3v2.3 tag holding one picture frame of `pictureBytes` bytes, to go before the audio.
std::string id3WithPicture(std::size_t pictureBytes);

}  // namespace nuv::tools
