// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/TeardownDeadline.h"

#include <cstdlib>
#include <thread>

namespace nuv {

TeardownDeadline::~TeardownDeadline()
{
    // Detached: a process that ends in time takes the thread with it.
    std::thread([limit = limit_, status = status_] {
        std::this_thread::sleep_for(limit);
        std::_Exit(status);
    }).detach();
}

}  // namespace nuv
