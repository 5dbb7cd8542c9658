// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <sys/types.h>
#include <cstdint>

namespace nuv {

// Puts a file that is being written front to back on disk as it grows: the disk starts writing
// each stretch as soon as it is complete, and the writer waits for stretches a little further back
// to be written. The disk thus works while the data arrives instead of all at the end, the final
// flush finds little left to do, and the file's unwritten pages in memory stay bounded.
//
// Waiting for a stretch consumes the kernel's record of a failed write-back: a later flush of the
// file would succeed. So the first error seen here is kept, and the writer must ask for it.
class WriteBehind {
public:
    // sync_file_range(2)'s shape, so that a test can play the disk.
    using SyncRange = int (*)(int fd, off64_t offset, off64_t count, unsigned int flags);

    // Large enough for the disk to write efficiently, small enough to start early.
    static constexpr std::uint64_t kStretch = 8 << 20;
    // How much may be on its way to the disk at once: enough to keep a fast disk busy.
    static constexpr std::uint64_t kInFlight = 8 * kStretch;

    explicit WriteBehind(int fd, SyncRange syncRange = nullptr);

    // The file now holds `size` bytes. May wait for the disk. Does nothing more after an error,
    // or where the file system cannot do it.
    void grown(std::uint64_t size);

    // The errno of the first failure to write the file out; 0 while there is none.
    int error() const { return error_; }

private:
    bool ask(std::uint64_t offset, unsigned int flags);

    int fd_;
    SyncRange syncRange_;
    std::uint64_t started_ = 0;  // the disk has been asked to write everything before this
    bool unsupported_ = false;
    int error_ = 0;
};

}  // namespace nuv
