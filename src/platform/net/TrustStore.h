// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <string>

namespace nuv::curl {

// The certificates libcurl trusts when none are named (the system's store), so that the player can be
// told the same; empty when libcurl has no such file built in.
std::string systemCaFile();

}  // namespace nuv::curl
