// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/SeekBar.h"

#include "ui/Accessible.h"
#include "ui/FocusFrame.h"

#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleOptionProgressBar>
#include <QStylePainter>
#include <algorithm>

namespace nuv {

namespace {

// Mouse, keys and assistive technology all end in signals here, and nothing in this code sets the
// bar's value. A new place therefore shows only once the owner answers with setValue. Pointer
// signals carry a pixel offset from the start of the fill, key steps a signed time, and
// seekRequested a time from the start.
constexpr int kStepMs = 5'000;
constexpr int kPageMs = 30'000;

}  // namespace

// What a screen reader sees: a slider from 0 to the length, at the position, both in
// milliseconds. A progress bar's own view would be read-only.
class SeekBarAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit SeekBarAccessible(SeekBar* bar) : QAccessibleWidget(bar, QAccessible::Slider) {}

    // The cast matters: the result travels as a void pointer, so it must already point at the
    // value interface's part of this object.
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // A progress bar without progress holds minimum - 1, here -1, which is reported as 0.
    QVariant currentValue() const override { return std::max(bar()->value(), 0); }
    void setCurrentValue(const QVariant& value) override { emit bar()->seekRequested(value.toInt()); }
    QVariant maximumValue() const override { return bar()->maximum(); }
    QVariant minimumValue() const override { return 0; }
    // The clocks beside the bar count whole seconds.
    QVariant minimumStepSize() const override { return 1000; }

private:
    SeekBar* bar() const { return static_cast<SeekBar*>(widget()); }
};

SeekBar::SeekBar(QWidget* parent) : QProgressBar(parent)
{
    useAccessibleInterface<SeekBar, SeekBarAccessible>();
    // Without tracking, Qt sends moves only while a button is held.
    setMouseTracking(true);
    setTextVisible(false);
    setAccessibleName("Position");
}

int SeekBar::fromStart(const QMouseEvent& event) const
{
    const int x = static_cast<int>(event.position().x());
    // In a bar 200 wide laid out from the right, x = 199 becomes 0 and x = 0 becomes 199. While a
    // button is held, moves outside the bar arrive too, so the result can be negative or beyond
    // the width.
    return isRightToLeft() ? width() - 1 - x : x;
}

void SeekBar::mouseMoveEvent(QMouseEvent* event)
{
    emit mouseMoved(fromStart(*event));
}

void SeekBar::leaveEvent(QEvent*)
{
    emit mouseLeft();
}

void SeekBar::mousePressEvent(QMouseEvent* event)
{
    emit mousePressed(fromStart(*event));
}

void SeekBar::keyPressEvent(QKeyEvent* event)
{
    // Arrows on the keypad carry KeypadModifier and still count; with Ctrl, Shift or Alt the key
    // is left to the base class.
    if (event->modifiers() & ~Qt::KeypadModifier) {
        QProgressBar::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
        case Qt::Key_Left:
            emit stepRequested(-kStepMs);
            break;
        case Qt::Key_Right:
            emit stepRequested(kStepMs);
            break;
        case Qt::Key_PageDown:
            emit stepRequested(-kPageMs);
            break;
        case Qt::Key_PageUp:
            emit stepRequested(kPageMs);
            break;
        case Qt::Key_Home:
            emit seekRequested(0);
            break;
        default:
            QProgressBar::keyPressEvent(event);
    }
}

void SeekBar::paintEvent(QPaintEvent* event)
{
    // Styles draw a range of 0 to 0 as busy. Only the painted option gets the range 0 to 1; the
    // bar's own maximum stays 0, which MainWindow::playerActive relies on.
    if (maximum() != minimum()) {
        QProgressBar::paintEvent(event);
    } else {
        QStyleOptionProgressBar option;
        initStyleOption(&option);
        option.minimum = 0;
        option.maximum = 1;
        option.progress = 0;
        QStylePainter painter(this);
        painter.drawControl(QStyle::CE_ProgressBar, option);
    }
    // Drawn last, over the bar. The painter above has ended with its block, so another can open on
    // this widget.
    paintFocusFrame(*this);
}

}  // namespace nuv
