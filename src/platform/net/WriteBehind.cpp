// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/net/WriteBehind.h"

#include <fcntl.h>
#include <cerrno>

namespace nuv {

namespace {

// These say only that this file, or its file system, cannot be written out early; the final
// flush still does it all.
bool meansUnsupported(int error)
{
    return error == EINVAL || error == ESPIPE || error == ENOSYS || error == EOPNOTSUPP;
}

}  // namespace

WriteBehind::WriteBehind(int fd, SyncRange syncRange) : fd_(fd), syncRange_(syncRange ? syncRange : &::sync_file_range)
{
}

void WriteBehind::grown(std::uint64_t size)
{
    while (fd_ >= 0 && !unsupported_ && error_ == 0 && size - started_ >= kStretch) {
        if (!ask(started_, SYNC_FILE_RANGE_WRITE))
            return;
        started_ += kStretch;
        if (started_ > kInFlight)
            ask(started_ - kInFlight - kStretch,
                SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    }
}

bool WriteBehind::ask(std::uint64_t offset, unsigned int flags)
{
    int result = 0;
    do {
        result = syncRange_(fd_, static_cast<off64_t>(offset), static_cast<off64_t>(kStretch), flags);
    } while (result != 0 && errno == EINTR);
    if (result == 0)
        return true;
    if (meansUnsupported(errno))
        unsupported_ = true;
    else
        error_ = errno;
    return false;
}

}  // namespace nuv
