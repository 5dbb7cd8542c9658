// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

namespace nuv {

// An sRGB colour, 0 to 255 per channel.
struct Rgb {
    int red = 0;
    int green = 0;
    int blue = 0;
    bool operator==(const Rgb&) const = default;
};

// The contrast ratio of two colours as WCAG defines it: 1 (none) to 21 (black on white).
double contrastRatio(Rgb a, Rgb b);

// `text` as it can be read on `background` at `ratio` or more: unchanged when it already can,
// otherwise moved toward white or black (whichever the background sets off better) no further than
// needed, so that it keeps as much of its hue as it can.
Rgb readableOn(Rgb text, Rgb background, double ratio);

// `colour` as it stands out at `ratio` or more from both `a` and `b`, moved toward white or black
// no further than needed. When no such colour exists, the one that stands out from both the most.
Rgb distinctFromBoth(Rgb colour, Rgb a, Rgb b, double ratio);

// `from` moved toward `to` by `t` (0 to 1).
Rgb mixed(Rgb from, Rgb to, double t);

}  // namespace nuv
