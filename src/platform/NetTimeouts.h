#pragma once

#include <chrono>

namespace nuv {

// No network call may hang: give up when the connection is not made in `connect`, or when
// no byte arrives for `stall`.
struct NetTimeouts {
    std::chrono::milliseconds connect{10'000};
    std::chrono::milliseconds stall{30'000};
};

}  // namespace nuv
