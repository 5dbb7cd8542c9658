// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <string>

namespace nuv::tools {

// Where an MP4 file keeps its index (the moov box), which says where each piece of the audio is.
enum class Mp4Index { First, Last };

// An MP4 file made without an encoder: `seconds` of mono 16-bit PCM ('sowt') at 8 kHz, a quiet tone,
// in one track. With its index last, as many encoders write it, a reader that cannot jump back reads
// the whole file to learn where the audio was, and then cannot go back to it.
std::string pcmMp4(int seconds, Mp4Index index);

}  // namespace nuv::tools
