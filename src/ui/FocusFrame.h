// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

class QWidget;

namespace nuv {

// Draws the style's focus frame over `widget` while it has the focus, for a widget whose own
// painting shows none. Called at the end of its paint event.
void paintFocusFrame(QWidget& widget);

}  // namespace nuv
