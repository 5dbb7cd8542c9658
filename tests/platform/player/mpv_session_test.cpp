// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/player/MpvSession.h"

#include <gtest/gtest.h>

namespace {

using Words = std::vector<std::string>;

constexpr unsigned long api(unsigned long major, unsigned long minor)
{
    return major << 16 | minor;
}

// mpv 0.35 (client API 2.0) takes the per-file options fourth; from 2.3 (mpv 0.38) on the fourth
// word is an insertion index and the options come fifth, so options in the old place would be
// read as a bad index and the load refused.
TEST(MpvSession, LoadfileTakesTheFormOfThePlayersClientApi)
{
    const std::string url = "http://127.0.0.1:1/a.mp3";
    const std::string at = "start=12.500000,force-seekable=yes";
    struct Case {
        unsigned long version;
        int startMs;
        Words words;
    } cases[] = {
        {api(2, 0), 0, {"loadfile", url, "replace"}},
        {api(2, 3), 0, {"loadfile", url, "replace"}},
        {api(2, 0), 12'500, {"loadfile", url, "replace", at}},
        {api(2, 2), 12'500, {"loadfile", url, "replace", at}},
        {api(2, 3), 12'500, {"loadfile", url, "replace", "-1", at}},
        {api(2, 5), 12'500, {"loadfile", url, "replace", "-1", at}},
        {api(3, 0), 12'500, {"loadfile", url, "replace", "-1", at}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nuv::loadfileCommand(c.version, url, c.startMs), c.words)
            << "client API " << (c.version >> 16) << "." << (c.version & 0xffff) << ", start " << c.startMs;
}

}  // namespace
