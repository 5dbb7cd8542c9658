// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace nuv::tools::detail {

using Clock = std::chrono::steady_clock;

// Tells answers that wait (a stall, a paced body) that the server is stopping, so they end at
// once instead of holding the stop up. Safe to use from any thread.
class StopSignal {
public:
    // Waits until the server stops or `deadline`; true when it stopped.
    bool waitUntil(Clock::time_point deadline)
    {
        std::unique_lock lock(mutex_);
        return signal_.wait_until(lock, deadline, [this] { return stopping_; });
    }
    bool stopping() const
    {
        std::lock_guard lock(mutex_);
        return stopping_;
    }
    void stop()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        signal_.notify_all();
    }
    // A server stopped before is started again: its answers must not see the old stop.
    void rearm()
    {
        std::lock_guard lock(mutex_);
        stopping_ = false;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable signal_;
    bool stopping_ = false;
};

}  // namespace nuv::tools::detail
