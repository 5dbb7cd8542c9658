// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <Qt>

namespace nuv {

// An episode's title as it reads in a line laid out `around` (the window's direction): in the
// direction of its own first strong character. A title that runs the other way is held between
// two marks of its own direction, so that its neutral ends (a French " ?", an Arabic "!") stay
// where its reader expects them; one that runs the same way is left as it is.
QString inOwnDirection(const QString& title, Qt::LayoutDirection around);

}  // namespace nuv
