// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/Clock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace nuv {

std::string clockText(std::int32_t ms)
{
    const std::int32_t t = ms / 1000;
    char text[48];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", t / 3600, (t % 3600) / 60, (t % 3600) % 60);
    return text;
}

std::int32_t pointerToTime(std::int32_t lengthMs, std::int32_t x, std::int32_t width)
{
    if (width == 0)
        return 0;
    // Far past the bar's edge on a long medium the time leaves the 32-bit range, where the
    // conversion would be undefined.
    const double time = std::trunc(static_cast<double>(lengthMs) * x / width);
    constexpr double lowest = std::numeric_limits<std::int32_t>::min();
    constexpr double highest = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::clamp(time, lowest, highest));
}

}  // namespace nuv
