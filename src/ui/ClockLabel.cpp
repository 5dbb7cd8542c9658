// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/ClockLabel.h"

#include "ui/Accessible.h"

#include <QAccessibleWidget>

namespace nuv {

namespace {

class ClockLabelAccessible : public QAccessibleWidget {
public:
    explicit ClockLabelAccessible(ClockLabel* clock) : QAccessibleWidget(clock, QAccessible::StaticText) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return static_cast<const QLabel*>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};

}  // namespace

ClockLabel::ClockLabel(const QString& accessibleName, const QString& time, QWidget* parent) : QLabel(time, parent)
{
    useAccessibleInterface<ClockLabel, ClockLabelAccessible>();
    setAccessibleName(accessibleName);
    setTextFormat(Qt::PlainText);
}

}  // namespace nuv
