// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QColor>

class QPalette;

namespace nuv {

// The colours NUV draws its own marks in, taken from the theme's palette and moved only as far as
// needed to be seen: a mark, an edge or a focus ring stands at least 3:1 against what it sits on.
namespace ThemeColours {

constexpr double kMarkContrast = 3.0;

QColor fromRgbOf(const QColor& colour);
double contrast(const QColor& a, const QColor& b);

// A player mark that can act: the palette's button text, on its button colour.
QColor mark(const QPalette& palette);
// A mark that cannot act: the palette's disabled button text where it is plainly dimmer than an
// enabled mark and can still be made out, otherwise halfway between the two.
QColor dimmedMark(const QPalette& palette);
// Whether `disabled` reads as plainly dimmer than `enabled` on `background`, yet is still there.
bool plainlyDimmer(const QColor& enabled, const QColor& disabled, const QColor& background);

struct SeekBar {
    QColor edge;      // the bar's outline, on the window
    QColor fill;      // the played part, set off from the window and from the edge
    QColor buffered;  // what has arrived beyond the position: the fill, paler
};
SeekBar seekBar(const QPalette& palette);

// The keyboard focus ring: the palette's highlight, set off from the window and the buttons.
QColor focus(const QPalette& palette);

}  // namespace ThemeColours

}  // namespace nuv
