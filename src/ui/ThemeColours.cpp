// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/ThemeColours.h"

#include "core/Contrast.h"

#include <QPalette>

namespace nuv::ThemeColours {

namespace {

Rgb rgb(const QColor& c)
{
    return {c.red(), c.green(), c.blue()};
}

QColor colour(Rgb c)
{
    return QColor(c.red, c.green, c.blue);
}

// Past this a dimmed mark keeps to itself; below it an enabled one would hardly be brighter.
constexpr double kDimmedShare = 0.6;
constexpr double kStillSeen = 1.4;
// An edge this far from the window leaves room for a fill that stands apart from both.
constexpr double kRoomyEdge = 10.0;
// A ring lies over the style's shading of a control as well, a little lighter or darker than the
// palette's colours, so it keeps some room above 3:1.
constexpr double kFocusContrast = 4.0;

}  // namespace

QColor fromRgbOf(const QColor& c)
{
    return colour(rgb(c));
}

double contrast(const QColor& a, const QColor& b)
{
    return contrastRatio(rgb(a), rgb(b));
}

QColor mark(const QPalette& palette)
{
    return colour(readableOn(rgb(palette.color(QPalette::Active, QPalette::ButtonText)),
                             rgb(palette.color(QPalette::Active, QPalette::Button)), kMarkContrast));
}

bool plainlyDimmer(const QColor& enabled, const QColor& disabled, const QColor& background)
{
    const double on = contrast(enabled, background);
    const double off = contrast(disabled, background);
    return off >= kStillSeen && off - 1.0 <= kDimmedShare * (on - 1.0);
}

QColor dimmedMark(const QPalette& palette)
{
    const QColor enabled = mark(palette);
    const QColor button = palette.color(QPalette::Disabled, QPalette::Button);
    const QColor own = fromRgbOf(palette.color(QPalette::Disabled, QPalette::ButtonText));
    if (plainlyDimmer(enabled, own, button))
        return own;
    return colour(mixed(rgb(enabled), rgb(button), 0.5));
}

SeekBar seekBar(const QPalette& palette)
{
    const Rgb window = rgb(palette.color(QPalette::Active, QPalette::Window));
    const Rgb text = rgb(palette.color(QPalette::Active, QPalette::WindowText));
    const Rgb highlight = rgb(palette.color(QPalette::Active, QPalette::Highlight));
    Rgb edge = readableOn(text, window, kMarkContrast);
    Rgb fill = distinctFromBoth(highlight, window, edge, kMarkContrast);
    if (contrastRatio(fill, window) < kMarkContrast || contrastRatio(fill, edge) < kMarkContrast) {
        edge = readableOn(text, window, kRoomyEdge);
        fill = distinctFromBoth(highlight, window, edge, kMarkContrast);
    }
    return {colour(edge), colour(fill), colour(mixed(fill, window, 0.6))};
}

QColor focus(const QPalette& palette)
{
    return colour(distinctFromBoth(rgb(palette.color(QPalette::Active, QPalette::Highlight)),
                                   rgb(palette.color(QPalette::Active, QPalette::Window)),
                                   rgb(palette.color(QPalette::Active, QPalette::Button)), kFocusContrast));
}

}  // namespace nuv::ThemeColours
