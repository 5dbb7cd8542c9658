// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/FrameAccessible.h"

#include <QWidget>

namespace nuv {

FrameAccessible::FrameAccessible(QWidget* window) : QAccessibleWidget(window, QAccessible::Window) {}

// Built afresh on each call, so the tree follows the controls' current geometry. The count, lookup
// and index below all use this list and so agree on the numbering.
QList<QAccessibleInterface*> FrameAccessible::shownChildren() const
{
    QList<QAccessibleInterface*> shown;
    const int all = QAccessibleWidget::childCount();
    for (int i = 0; i < all; ++i) {
        // The base class is named outright: a plain child() call would reach the override below,
        // which calls back here without end.
        QAccessibleInterface* child = QAccessibleWidget::child(i);
        const auto* control = child ? qobject_cast<const QWidget*>(child->object()) : nullptr;
        if (control && widget()->rect().intersects(control->geometry()))
            shown << child;
    }
    return shown;
}

int FrameAccessible::childCount() const
{
    return static_cast<int>(shownChildren().size());
}

QAccessibleInterface* FrameAccessible::child(int index) const
{
    // value() gives null for an index out of range.
    return shownChildren().value(index);
}

int FrameAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    return static_cast<int>(shownChildren().indexOf(const_cast<QAccessibleInterface*>(child)));
}

}  // namespace nuv
