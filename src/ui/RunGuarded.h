// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <functional>

namespace nuv {

// The one place where a failure that no handler caught is shown: the box names the program,
// says what went wrong, and the program goes on. Nothing thrown ever unwinds through Qt.
void runGuarded(const std::function<void()>& handler);

}  // namespace nuv
