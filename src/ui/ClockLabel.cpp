// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/ClockLabel.h"

#include "ui/Accessible.h"

#include <QAccessibleWidget>

namespace nuv {

namespace {

// The time is the value, and also the text that the desktop's accessibility bus (AT-SPI) reads
// out, as it carries no value text of its own. Read-only, with nothing to select.
class ClockLabelAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit ClockLabelAccessible(ClockLabel* clock) : QAccessibleWidget(clock, QAccessible::StaticText) {}

    // Qt reaches the text methods below only through this pointer. The cast must come before the
    // conversion to void*, because the text interface is a second base and lies at another address
    // than the object's start.
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override
    {
        // Other kinds, the name among them, go to the base class, which finds the accessible name
        // set in the constructor.
        if (t == QAccessible::Value)
            return time();
        return QAccessibleWidget::text(t);
    }

    QString text(int startOffset, int endOffset) const override
    {
        // The end offset is exclusive: for "12:34", offsets 0 and 2 give a length of 2 and so
        // "12".
        return time().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(time().size()); }
    void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return {};
    }

private:
    // Read from the label at each request, so there is no copy to keep in step with the running
    // time.
    QString time() const { return static_cast<const QLabel*>(widget())->text(); }
};

}  // namespace

ClockLabel::ClockLabel(const QString& accessibleName, const QString& time, QWidget* parent) : QLabel(time, parent)
{
    // Comes before setAccessibleName, which can already make Qt ask for this label's interface; Qt
    // keeps the one it makes first for an object.
    useAccessibleInterface<ClockLabel, ClockLabelAccessible>();
    setAccessibleName(accessibleName);
    // Keeps QLabel from guessing at rich text, so what is drawn is exactly what text() hands to
    // the interface.
    setTextFormat(Qt::PlainText);
}

}  // namespace nuv
