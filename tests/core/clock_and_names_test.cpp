// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/Clock.h"
#include "core/Names.h"
#include "core/Version.h"

#include <gtest/gtest.h>

#include <climits>

using namespace nuv;

TEST(clockText, FormatsMillisecondsAsHoursMinutesSeconds)
{
    const std::pair<std::int32_t, const char*> cases[] = {
        {0, "00:00:00"},         {999, "00:00:00"},     {1000, "00:00:01"},
        {3'725'000, "01:02:05"}, {455'000, "00:07:35"}, {100 * 3'600'000, "100:00:00"},
        {INT_MAX, "596:31:23"},  {-1500, "00:00:-1"},
    };
    for (auto [ms, text] : cases)
        EXPECT_EQ(clockText(ms), text) << ms;
}

TEST(pointerToTime, ScalesTruncatingTowardZero)
{
    struct Case {
        std::int32_t length, x, width, expected;
    };
    const Case cases[] = {
        {455'000, 0, 455, 0},          // the left edge is the start
        {455'000, 100, 455, 100'000},  // one second per pixel
        {1000, 3, 455, 6},             // 6.59 truncates to 6
        {455'000, 455, 455, 455'000},
        {455'000, 500, 455, 500'000},        // past the right edge: not clamped
        {1000, -3, 455, -6},                 // left of the bar: toward zero
        {INT_MAX, 454, 455, 2'142'763'902},  // no 32-bit overflow in the product
        {INT_MAX, 10'000, 455, INT_MAX},     // far past the edge of a long medium: held, not wrapped
        {INT_MAX, -10'000, 455, INT_MIN},
        {1000, 0, 0, 0},  // a bar with no width
        {1000, 3, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pointerToTime(c.length, c.x, c.width), c.expected) << c.length << " at " << c.x;
}

TEST(nameAfter, TakesTheTextAfterTheLastSeparator)
{
    const std::tuple<const char*, char, const char*> cases[] = {
        {"http://host/path/episode.mp3", '/', "episode.mp3"}, {"http://host/path/", '/', ""},
        {"http://host/play?id=7", '/', "play?id=7"},          {"http://host/a.mp3?x=1/2#frag", '/', "2#frag"},
        {"no-separator.mp3", '/', "no-separator.mp3"},        {"", '/', ""},
        {"/home/user/Music/episode.mp3", '/', "episode.mp3"},
    };
    for (auto [s, c, expected] : cases)
        EXPECT_EQ(nameAfter(s, c), expected) << s;
}

TEST(versionText, AcceptsFourSixteenBitNumbersOnly)
{
    const std::pair<const char*, const char*> cases[] = {
        {"1.2.3.4", "1.2.3.4"},  {"0.0.0.10", "0.0.0.10"}, {"65535.0.0.1", "65535.0.0.1"}, {"", "0.0.0.0"},
        {"1.2.3", "0.0.0.0"},    {"1.2.3.4.5", "0.0.0.0"}, {"65536.0.0.0", "0.0.0.0"},     {"1.2.x.4", "0.0.0.0"},
        {"-1.2.3.4", "0.0.0.0"},
    };
    for (auto [built, expected] : cases)
        EXPECT_EQ(versionText(built), expected) << built;
}
