// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <string>

namespace nuv {

// "NUV/<version>": how every request the program makes introduces itself, the player's too.
std::string programUserAgent();

}  // namespace nuv
