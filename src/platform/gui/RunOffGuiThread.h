// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <functional>

namespace nuv {

// Runs `work` on a thread of its own and returns when it has ended, rethrowing whatever it threw.
// Meanwhile the calling (GUI) thread keeps its event loop running without user input: windows
// repaint, timers tick, and D-Bus and the accessibility bus are answered, but no click or key
// arrives (they wait until afterwards). A wait cursor shows. `work` must touch no widget.
void runOffGuiThread(const std::function<void()>& work);

}  // namespace nuv
