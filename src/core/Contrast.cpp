// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/Contrast.h"

#include <algorithm>
#include <cmath>

namespace nuv {

namespace {

double linear(int channel)
{
    // A channel outside 0 to 255 counts as the nearest limit, so the power below never gets a
    // negative base.
    const double c = std::clamp(channel, 0, 255) / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(Rgb c)
{
    return 0.2126 * linear(c.red) + 0.7152 * linear(c.green) + 0.0722 * linear(c.blue);
}

int mix(int from, int to, double t)
{
    // Rounds to the nearest whole value in either direction: halfway from 255 to 0 is 127.5, which
    // gives 128.
    return static_cast<int>(std::lround(from + (to - from) * t));
}

}  // namespace

double contrastRatio(Rgb a, Rgb b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // The order of the arguments does not matter. The 0.05 keeps black from dividing by zero:
    // white on black is 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Rgb readableOn(Rgb text, Rgb background, double ratio)
{
    if (contrastRatio(text, background) >= ratio)
        return text;
    const Rgb white{255, 255, 255};
    const Rgb black{0, 0, 0};
    // On a tie, white is taken.
    const Rgb extreme = contrastRatio(white, background) >= contrastRatio(black, background) ? white : black;
    // Steps rather than a bisection: on the way to the extreme the contrast may first fall, when
    // the text starts on the far side of the background.
    constexpr int kSteps = 100;
    // Step 0 was tested above and step 100 is the extreme itself, which is returned untested: it
    // may still fall short of a ratio the background cannot give.
    for (int step = 1; step < kSteps; ++step) {
        const double t = static_cast<double>(step) / kSteps;
        const Rgb moved = mixed(text, extreme, t);
        if (contrastRatio(moved, background) >= ratio)
            return moved;
    }
    return extreme;
}

Rgb distinctFromBoth(Rgb colour, Rgb a, Rgb b, double ratio)
{
    // The weaker of the two contrasts decides, since the colour has to stand out from both.
    const auto least = [&](Rgb c) { return std::min(contrastRatio(c, a), contrastRatio(c, b)); };
    Rgb best = colour;
    constexpr int kSteps = 100;
    // Starts at 0, so a colour that already stands out comes back unchanged. Both directions are
    // tried at each step, so the smaller move wins, and white wins within one step.
    for (int step = 0; step <= kSteps; ++step) {
        const double t = static_cast<double>(step) / kSteps;
        for (const Rgb extreme : {Rgb{255, 255, 255}, Rgb{0, 0, 0}}) {
            const Rgb moved = mixed(colour, extreme, t);
            if (least(moved) >= ratio)
                return moved;
            // Strictly greater, so among equals the earliest candidate stays.
            if (least(moved) > least(best))
                best = moved;
        }
    }
    return best;
}

Rgb mixed(Rgb from, Rgb to, double t)
{
    return {mix(from.red, to.red, t), mix(from.green, to.green, t), mix(from.blue, to.blue, t)};
}

}  // namespace nuv
