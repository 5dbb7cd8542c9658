// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QRect>

class QWidget;

namespace nuv {

// Draws the style's focus frame over `widget` while it has the focus, for a widget whose own
// painting shows none. Called at the end of its paint event.
// `ring` is where it goes, the whole widget unless given.
void paintFocusFrame(QWidget& widget, const QRect& ring = {});

}  // namespace nuv
