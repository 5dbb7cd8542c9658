// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstdint>
#include <string>

namespace nuv {

// How a file transfer ended.
enum class TransferResult {
    Completed,         // the whole body is at the target path
    Cancelled,         // stopped because the user asked
    CannotConnect,     // no connection could be made
    ServerRefused,     // the server answered with an error status
    ConnectionBroken,  // the body was cut short, or the redirects never ended
    TimedOut,          // the server fell silent for too long
    CannotSave,        // the file could not be written
};

// Whole percent of progress/max, exact (64-bit product), rounded down; above 100 when progress > max.
// max must not be 0.
std::int64_t downloadPercent(std::uint64_t progress, std::uint64_t max);

// "Downloading... ( a/b MB )" with both counts in MiB and three decimals, always with a decimal
// point whatever the user's locale.
std::string downloadProgressText(std::uint64_t progress, std::uint64_t max);

// The message that ends a transfer. Every failure is reported as one.
std::string downloadResultMessage(TransferResult result);

}  // namespace nuv
