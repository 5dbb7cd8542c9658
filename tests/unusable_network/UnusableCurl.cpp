// SPDX-License-Identifier: GPL-3.0-or-later

// Stands in for a broken libcurl: a library of that name that lacks libcurl's functions.
extern "C" int nuvUnusableCurl()
{
    return 1;
}
