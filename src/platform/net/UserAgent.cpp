// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/net/UserAgent.h"

#include "core/Version.h"

namespace nuv {

// Puts the fixed product name before the text made from NUV_VERSION.
std::string programUserAgent()
{
    return "NUV/" + versionText(NUV_VERSION);
}

}  // namespace nuv
