// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/FocusFrame.h"

#include <QStyleOptionFocusRect>
#include <QStylePainter>

namespace nuv {

// Fills the style option from the widget's state and has the style draw it; a null `ring` leaves
// the whole-widget rectangle that initFrom has set.
void paintFocusFrame(QWidget& widget, const QRect& ring)
{
    if (!widget.hasFocus())
        return;
    QStyleOptionFocusRect focus;
    focus.initFrom(&widget);
    if (!ring.isNull())
        focus.rect = ring;
    focus.backgroundColor = widget.palette().color(QPalette::Window);
    QStylePainter painter(&widget);
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
}

}  // namespace nuv
