// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <functional>

class QObject;

namespace nuv {

// Marks, for as long as it lives, that the GUI thread is inside a wait of a handler or a modal box
// or dialog: a nested event loop that the user is waiting on or answering. runOffGuiThread, the
// player's open and every dialog in Dialogs hold one.
class WaitScope {
public:
    WaitScope();
    ~WaitScope();
    WaitScope(const WaitScope&) = delete;
    WaitScope& operator=(const WaitScope&) = delete;
};

// Runs `action` now when no WaitScope lives; otherwise once the last one has ended, from the event
// loop, after what was put off before it. Dropped if `context` is gone by then.
void runOutsideWaits(QObject* context, std::function<void()> action);

}  // namespace nuv
