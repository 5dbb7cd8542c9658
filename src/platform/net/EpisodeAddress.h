// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <string>
#include <string_view>

namespace nuv {

// The address that the check, the download and the player all ask for, from an enclosure's
// address as the feed at `feedAddress` wrote it: requestAddress() with the host names of every
// language, by the IDNA rules (UTS #46) that Qt carries.
std::string episodeAddress(std::string_view enclosure, std::string_view feedAddress);

}  // namespace nuv
