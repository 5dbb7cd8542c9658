// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/PodcastLink.h"

#include <gtest/gtest.h>

using namespace nuv;

TEST(feedAddress, MapsPodcastLinksToTheAddressToFetch)
{
    const std::pair<const char*, const char*> cases[] = {
        {"feed://example.org/rss.xml", "http://example.org/rss.xml"},
        {"podcast://example.org/rss.xml", "http://example.org/rss.xml"},
        {"itpc://example.org:8080/show/feed?format=rss#top", "http://example.org:8080/show/feed?format=rss#top"},
        {"pcast://example.org/rss.xml", "http://example.org/rss.xml"},
        {"FEED://Example.org/RSS", "http://Example.org/RSS"},  // schemes in any case; the rest as it is
        {"feed:http://example.org/rss.xml", "http://example.org/rss.xml"},
        {"feed:https://example.org/rss.xml", "https://example.org/rss.xml"},
        {"Feed:HTTPS://example.org/rss.xml", "HTTPS://example.org/rss.xml"},
        // Addresses to fetch as they are, and everything the fetch will refuse, naming it.
        {"http://example.org/rss.xml", "http://example.org/rss.xml"},
        {"https://example.org/rss.xml", "https://example.org/rss.xml"},
        {"file:///home/me/feed.xml", "file:///home/me/feed.xml"},
        {"feed:file:///home/me/feed.xml", "feed:file:///home/me/feed.xml"},
        {"feed:ftp://example.org/rss.xml", "feed:ftp://example.org/rss.xml"},
        {"feeds://example.org/rss.xml", "feeds://example.org/rss.xml"},
        {"podcast:", "podcast:"},
        {"feed:", "feed:"},
        {"", ""},
    };
    for (const auto& [link, address] : cases)
        EXPECT_EQ(feedAddress(link), address) << link;
}

// What a user gives (typed, pasted, dropped, on the command line, handed over) is read by one rule.
TEST(readGivenFeed, TakesWebAddressesAndPodcastLinksAndTellsTheRestApart)
{
    using Kind = GivenFeed::Kind;
    const struct {
        const char* given;
        const char* address;
        Kind kind;
    } cases[] = {
        {"https://example.org/rss.xml", "https://example.org/rss.xml", Kind::Fetchable},
        {" \t HTTP://example.org/rss.xml\r\n", "HTTP://example.org/rss.xml", Kind::Fetchable},
        {"itpc://example.org/rss.xml", "http://example.org/rss.xml", Kind::Fetchable},
        {"\nfeed:https://example.org/rss.xml ", "https://example.org/rss.xml", Kind::Fetchable},
        {"", "", Kind::Empty},
        {" \t\r\n ", "", Kind::Empty},
        {"ftp://example.org/rss.xml", "ftp://example.org/rss.xml", Kind::NotAFeedLink},
        {"file:///etc/hostname", "file:///etc/hostname", Kind::NotAFeedLink},
        {"feed:file:///etc/hostname", "feed:file:///etc/hostname", Kind::NotAFeedLink},
        {"example.org/rss.xml", "example.org/rss.xml", Kind::NotAFeedLink},
        {"some words from the clipboard", "some words from the clipboard", Kind::NotAFeedLink},
        {"https://a.example/1.xml\nhttps://b.example/2.xml", "https://a.example/1.xml\nhttps://b.example/2.xml",
         Kind::NotAFeedLink},
    };
    for (const auto& c : cases) {
        const GivenFeed read = readGivenFeed(c.given);
        EXPECT_EQ(read.address, c.address) << c.given;
        EXPECT_EQ(read.kind, c.kind) << c.given;
    }
}
