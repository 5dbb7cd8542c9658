// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/Version.h"

#include <array>
#include <charconv>

namespace nuv {

std::string versionText(std::string_view builtVersion)
{
    std::array<unsigned, 4> parts{};
    const char* at = builtVersion.data();
    const char* end = at + builtVersion.size();
    for (std::size_t i = 0; i < parts.size(); ++i) {
        auto [next, ec] = std::from_chars(at, end, parts[i]);
        const bool lastPart = i + 1 == parts.size();
        // "1.2.3" fails at its third part, which lacks a dot, and "1.2.3.4.5" at its fourth, which
        // does not end the text.
        const bool separatorOk = lastPart ? next == end : next != end && *next == '.';
        if (ec != std::errc() || parts[i] > 0xFFFF || !separatorOk)
            return "0.0.0.0";
        at = next + 1;
    }
    return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]) + "." +
           std::to_string(parts[3]);
}

}  // namespace nuv
