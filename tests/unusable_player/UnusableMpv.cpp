// SPDX-License-Identifier: GPL-3.0-or-later

// Stands in for a broken libmpv: a library of that name that lacks the player's functions.
extern "C" int nuvUnusableMpv()
{
    return 1;
}
