// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <algorithm>
#include <chrono>

namespace nuv {

// No network call may hang. Every request gives up when the connection is not made in `connect`,
// or when fewer than `minimumRate` bytes a second arrive for `stall` on end: silence counts, and so
// does a server that drips a few bytes a second and would never finish. A HEAD probe also ends
// after `probeTotal`, whatever the server does.
struct NetTimeouts {
    std::chrono::milliseconds connect{10'000};
    std::chrono::milliseconds stall{30'000};
    long minimumRate = 512;  // bytes a second, averaged over the last few seconds
    std::chrono::milliseconds probeTotal{30'000};
    // A download whose connection dropped is tried again, the first time after `retryPause`, each
    // later one after twice the pause before it, at most `longestRetryPause`. A try that brings new
    // bytes starts the count and the pauses afresh; the transfer gives up once `retries` tries in a
    // row have brought nothing. The defaults ride out an outage of two and a half minutes
    // (1 + 2 + 4 + 8 + 16 + 4 × 30 s of pauses), longer than the player does.
    int retries = 9;
    std::chrono::milliseconds retryPause{1'000};
    std::chrono::milliseconds longestRetryPause{30'000};

    // The pause before the next try after `emptyTries` tries in a row that brought nothing.
    std::chrono::milliseconds pauseAfter(int emptyTries) const
    {
        auto pause = retryPause;
        for (int i = 0; i < emptyTries && pause < longestRetryPause; ++i)
            pause *= 2;
        return std::min(pause, longestRetryPause);
    }
};

}  // namespace nuv
