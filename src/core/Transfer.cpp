#include "core/Transfer.h"

#include <cstdio>

namespace nuv {

std::int64_t downloadPercent(std::uint64_t progress, std::uint64_t max)
{
    return static_cast<std::int64_t>(progress * 100 / max);
}

std::string downloadProgressText(std::uint64_t progress, std::uint64_t max)
{
    const double a = static_cast<double>(progress) / 1024 / 1024;
    const double b = static_cast<double>(max) / 1024 / 1024;
    char text[128];
    std::snprintf(text, sizeof text, "Downloading... ( %3.3f/%3.3f MB )", a, b);
    return text;
}

std::string downloadResultMessage(HRESULT result, bool cancelRequested)
{
    if (result == S_OK)
        return "Download completed.";
    if (result == E_ABORT && cancelRequested)
        return "Download canceled.";
    return "Download failed.";
}

}  // namespace nuv
