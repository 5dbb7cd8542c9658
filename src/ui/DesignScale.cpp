// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/DesignScale.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QScreen>
#include <QString>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <limits>

namespace nuv {

namespace {

constexpr double kDrawnFontPixels = 11.0;

}  // namespace

DesignScale::DesignScale(const QWidget& widget)
    : factor_(std::max(1.0, widget.fontInfo().pixelSize() / kDrawnFontPixels))
{
}

int DesignScale::operator()(int drawnPixels) const
{
    return static_cast<int>(std::lround(drawnPixels * factor_));
}

QSize DesignScale::fit(QSize drawn, QSize content, QSize padding) const
{
    const QSize needed =
        !content.isValid() ? QSize() : content + QSize((*this)(padding.width()), (*this)(padding.height()));
    return QSize((*this)(drawn.width()), (*this)(drawn.height())).expandedTo(needed);
}

QSize DesignScale::text(const QWidget& control, const QString& text)
{
    // Rounded up: a control sized before it is shown measures with the screen's metrics still
    // unknown, where a glyph's width may come out a fraction smaller.
    const QFontMetricsF metrics(control.font());
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text))) + 1,
            static_cast<int>(std::ceil(metrics.height()))};
}

int availableWidth(const QWidget& window)
{
    const QScreen* screen = window.screen();
    if (!screen)
        return std::numeric_limits<int>::max();
    // Known once the window has been shown; a frame is a few pixels at most before that.
    const int frame = window.isVisible() ? window.frameGeometry().width() - window.width() : 0;
    return screen->availableGeometry().width() - frame;
}

}  // namespace nuv
