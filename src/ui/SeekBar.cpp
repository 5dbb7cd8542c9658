// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/SeekBar.h"

#include <QMouseEvent>
#include <QStyleOptionProgressBar>
#include <QStylePainter>

namespace nuv {

SeekBar::SeekBar(QWidget* parent) : QProgressBar(parent)
{
    setMouseTracking(true);
    setTextVisible(false);
}

void SeekBar::mouseMoveEvent(QMouseEvent* event)
{
    emit mouseMoved(static_cast<int>(event->position().x()));
}

void SeekBar::leaveEvent(QEvent*)
{
    emit mouseLeft();
}

void SeekBar::mousePressEvent(QMouseEvent* event)
{
    emit mousePressed(static_cast<int>(event->position().x()));
}

void SeekBar::paintEvent(QPaintEvent* event)
{
    if (maximum() != minimum()) {
        QProgressBar::paintEvent(event);
        return;
    }
    QStyleOptionProgressBar option;
    initStyleOption(&option);
    option.minimum = 0;
    option.maximum = 1;
    option.progress = 0;
    QStylePainter painter(this);
    painter.drawControl(QStyle::CE_ProgressBar, option);
}

}  // namespace nuv
