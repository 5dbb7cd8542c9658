// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/UrlText.h"

#include <gtest/gtest.h>

using namespace nuv;

TEST(withoutPassword, LeavesOutOnlyThePassword)
{
    const std::pair<const char*, const char*> cases[] = {
        {"https://user:secret@example.org/rss.xml", "https://user@example.org/rss.xml"},
        {"http://user:secret@example.org:8080/a?b=c#d", "http://user@example.org:8080/a?b=c#d"},
        {"http://user:se@cr:et@example.org/", "http://user@example.org/"},  // an unescaped "@" in it
        {"http://user:s%40cret@example.org", "http://user@example.org"},
        {"http://:secret@example.org/", "http://@example.org/"},
        {"feed:https://user:secret@example.org/rss.xml", "feed:https://user@example.org/rss.xml"},
        {"http://user@example.org/", "http://user@example.org/"},
        {"http://example.org:8080/a@b:c", "http://example.org:8080/a@b:c"},  // "@" after the host
        {"http://example.org/?mail=a:b@c", "http://example.org/?mail=a:b@c"},
        {"http://example.org#x:y@z", "http://example.org#x:y@z"},
        {"http://example.org/a%20b", "http://example.org/a%20b"},  // nothing decoded
        {"mailto:user:x@example.org", "mailto:user:x@example.org"},
        {"", ""},
    };
    for (auto [url, expected] : cases)
        EXPECT_EQ(withoutPassword(url), expected) << url;
}
