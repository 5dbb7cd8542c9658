// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/WriteBehind.h"

#include <fcntl.h>

namespace nuv {

namespace {

// Large enough for the disk to write efficiently, small enough to start early.
constexpr std::uint64_t kStretch = 8 << 20;
// How much may be on its way to the disk at once: enough to keep a fast disk busy.
constexpr std::uint64_t kInFlight = 8 * kStretch;

}  // namespace

void WriteBehind::grown(std::uint64_t size)
{
    if (fd_ < 0)
        return;
    while (size - started_ >= kStretch) {
        sync_file_range(fd_, static_cast<off_t>(started_), kStretch, SYNC_FILE_RANGE_WRITE);
        started_ += kStretch;
        if (started_ > kInFlight) {
            const std::uint64_t older = started_ - kInFlight - kStretch;
            sync_file_range(fd_, static_cast<off_t>(older), kStretch,
                            SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
        }
    }
}

}  // namespace nuv
