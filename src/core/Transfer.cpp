// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/Transfer.h"

#include <charconv>

namespace nuv {

namespace {

// Bytes in MiB as "%3.3f" would print them in the C locale. to_chars never looks at the locale.
std::string megabytes(std::uint64_t bytes)
{
    const double value = static_cast<double>(bytes) / 1024 / 1024;
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 3).ptr;
    return std::string(text, end);
}

}  // namespace

std::int64_t downloadPercent(std::uint64_t progress, std::uint64_t max)
{
    return static_cast<std::int64_t>(progress * 100 / max);
}

std::string downloadProgressText(std::uint64_t progress, std::uint64_t max)
{
    return "Downloading... ( " + megabytes(progress) + "/" + megabytes(max) + " MB )";
}

std::string downloadResultMessage(TransferResult result)
{
    switch (result) {
        case TransferResult::Completed:
            return "Download completed.";
        case TransferResult::Cancelled:
            return "Download canceled.";
        default:
            return "Download failed.";
    }
}

}  // namespace nuv
