// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstdint>

namespace nuv {

// Puts a file that is being written front to back on disk as it grows: the disk starts writing
// each stretch as soon as it is complete, and the writer waits for stretches a little further back
// to be written. The disk thus works while the data arrives instead of all at the end, the final
// flush finds little left to do, and the file's unwritten pages in memory stay bounded. Errors are
// left to that final flush, which reports them.
class WriteBehind {
public:
    explicit WriteBehind(int fd) : fd_(fd) {}

    // The file now holds `size` bytes. May wait for the disk.
    void grown(std::uint64_t size);

private:
    int fd_;
    std::uint64_t started_ = 0;  // the disk has been asked to write everything before this
};

}  // namespace nuv
