// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <string>
#include <string_view>

namespace nuv {

// "major.minor.release.build" with each part 0..65535; anything else reads as 0.0.0.0.
std::string versionText(std::string_view builtVersion);

}  // namespace nuv
