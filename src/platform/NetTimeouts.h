// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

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
    // A download whose connection dropped is tried again up to `retries` times, the first after
    // `retryPause`, each later one after twice the pause before it.
    int retries = 5;
    std::chrono::milliseconds retryPause{1'000};
};

}  // namespace nuv
