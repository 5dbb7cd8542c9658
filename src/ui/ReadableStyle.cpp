// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/ReadableStyle.h"

#include "ui/ThemeColours.h"

#include <QApplication>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

namespace nuv {

// Wraps another style and gives focused controls a ring of its own colour. drawPrimitive()
// replaces the style's focus frame with drawRing(). drawControl() and drawComplexControl() clear
// ringDrawn_, let the wrapped style draw, then add a ring to a focused push button, combo box or
// tool button if no focus frame passed through drawPrimitive() meanwhile.
void ReadableStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                  const QWidget* widget) const
{
    if (element != PE_FrameFocusRect) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    // Set even if the ring is then withheld: the style did ask for its frame, so the caller adds
    // none.
    ringDrawn_ = true;
    if (!showsFocus(*option))
        return;
    drawRing(option->rect, option->palette, painter);
}

bool ReadableStyle::showsFocus(const QStyleOption& option) const
{
    const bool keyboardOnly = baseStyle()->name().compare("fusion", Qt::CaseInsensitive) == 0;
    return !keyboardOnly || (option.state & State_KeyboardFocusChange);
}

void ReadableStyle::drawRing(const QRect& ring, const QPalette& palette, QPainter* painter) const
{
    // A smaller ring would have no inside left and would show as a blot.
    if (ring.width() < 3 || ring.height() < 3)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(QPen(ThemeColours::focus(palette), 1));
    painter->setBrush(Qt::NoBrush);
    // A one pixel outline covers one pixel more than the rectangle's width and height: 20 wide is
    // passed as 19 and paints 20 columns.
    painter->drawRect(ring.adjusted(0, 0, -1, -1));
    painter->restore();
}

// Some styles show a button's or a list's focus in its own frame, which a dark theme may hide; a
// control that had no ring drawn while it had the focus gets one.
void ReadableStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                const QWidget* widget) const
{
    ringDrawn_ = false;
    QProxyStyle::drawControl(element, option, painter, widget);
    if (element == CE_PushButton && !ringDrawn_ && (option->state & State_HasFocus) && showsFocus(*option))
        drawRing(subElementRect(SE_PushButtonFocusRect, option, widget), option->palette, painter);
}

void ReadableStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                       const QWidget* widget) const
{
    ringDrawn_ = false;
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    const bool ringed = control == CC_ComboBox || control == CC_ToolButton;
    if (ringed && !ringDrawn_ && (option->state & State_HasFocus) && showsFocus(*option)) {
        const int inset = control == CC_ComboBox ? 2 : 3;
        drawRing(option->rect.adjusted(inset, inset, -inset, -inset), option->palette, painter);
    }
}

void ReadableStyle::useForApplication()
{
    if (qobject_cast<ReadableStyle*>(QApplication::style()))
        return;
    // A new instance is wrapped because setStyle() deletes the style it replaces, while the proxy
    // owns its base. If none can be created, the current style stays.
    if (QStyle* own = QStyleFactory::create(QApplication::style()->name()))
        QApplication::setStyle(new ReadableStyle(own));
}

QString ReadableStyle::desktopStyleName()
{
    const QStyle* style = QApplication::style();
    if (const auto* proxy = qobject_cast<const QProxyStyle*>(style))
        style = proxy->baseStyle();
    return style->name();
}

}  // namespace nuv
