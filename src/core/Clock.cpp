#include "core/Clock.h"

#include <cstdio>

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
    return static_cast<std::int32_t>(static_cast<double>(lengthMs) * x / width);
}

}  // namespace nuv
