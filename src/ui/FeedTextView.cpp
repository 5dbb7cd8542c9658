// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/FeedTextView.h"

#include <QEvent>

#include <utility>

namespace nuv {

FeedTextView::FeedTextView(QWidget* parent) : QPlainTextEdit(parent) {}

void FeedTextView::setFeedText(QString text)
{
    pending_ = std::move(text);
    hasPending_ = true;
    if (!viewport()->visibleRegion().isEmpty())
        fill();
}

QString FeedTextView::text() const
{
    return hasPending_ ? pending_ : toPlainText();
}

void FeedTextView::fill()
{
    if (!hasPending_)
        return;
    hasPending_ = false;
    setPlainText(std::exchange(pending_, QString()));
}

bool FeedTextView::viewportEvent(QEvent* event)
{
    // Painted only when some of it is on screen (the window was made tall enough).
    if (event->type() == QEvent::Paint)
        fill();
    return QPlainTextEdit::viewportEvent(event);
}

}  // namespace nuv
