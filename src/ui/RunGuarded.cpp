// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/RunGuarded.h"

#include "ui/Dialogs.h"

#include <exception>

namespace nuv {

// Turns whatever the handler throws into a box; a thrown object that is no std::exception gives an
// empty text.
void runGuarded(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::exception& e) {
        Dialogs::showException(QString::fromUtf8(e.what()));
    } catch (...) {
        Dialogs::showException(QString());
    }
}

}  // namespace nuv
