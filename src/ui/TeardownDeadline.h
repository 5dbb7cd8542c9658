// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <chrono>

namespace nuv {

// Ends the process `limit` after its own destruction, should it still be running then. Made just
// after the application object, it is destroyed just before it: Qt's Wayland plugin (6.8) can
// deadlock as it takes down its display connection at exit, its event thread waiting in
// wl_display_read_events for a read that never comes, after every window has gone. Nothing of
// NUV's is left to do by then, so the process must not stay behind.
class TeardownDeadline {
public:
    explicit TeardownDeadline(std::chrono::seconds limit) : limit_(limit) {}
    ~TeardownDeadline();
    // What the process ends with should the deadline end it: what main returns.
    void setStatus(int status) { status_ = status; }
    TeardownDeadline(const TeardownDeadline&) = delete;
    TeardownDeadline& operator=(const TeardownDeadline&) = delete;

private:
    std::chrono::seconds limit_;
    int status_ = 0;
};

}  // namespace nuv
