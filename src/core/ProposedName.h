// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nuv {

// The longest file name, in bytes, that common Linux file systems take.
constexpr std::size_t kMaxFileNameBytes = 255;

// The file name the save dialog proposes for an episode at `url` (UTF-8): the text after its last
// "/", query and all, nothing decoded, but one that cannot mislead or fail. Control characters,
// bidirectional ones among them (which can show "x.exe" as "exe.x"), are removed; "." and ".."
// propose nothing; a name too long for the file system is shortened, keeping its extension and
// whole characters.
std::string proposedFileName(std::string_view url);

}  // namespace nuv
