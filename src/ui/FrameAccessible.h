// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QAccessibleWidget>

namespace nuv {

// A top-level window as assistive technology expects to meet it: a frame, named by its caption.
// Its children are the controls that lie in the window; one placed outside it can never be seen
// and is left out of the tree.
class FrameAccessible : public QAccessibleWidget {
public:
    explicit FrameAccessible(QWidget* window);

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;

private:
    QList<QAccessibleInterface*> shownChildren() const;
};

}  // namespace nuv
