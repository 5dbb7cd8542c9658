// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/net/EpisodeAddress.h"

#include <gtest/gtest.h>

using nuv::episodeAddress;

namespace {

// Checks the address episodeAddress makes from a feed's enclosure text, by running one table of
// pairs through it and comparing the results exactly. Each enclosure is resolved against kFeed,
// whose folder, file name and query matter to the relative rows: "1.mp3" replaces feed.xml and
// drops ?page=2, while "?page=3" keeps feed.xml and changes the query alone. A change to kFeed
// therefore means new expected values there.
constexpr const char* kFeed = "https://feeds.example/show/feed.xml?page=2";

// Addresses that feeds publish and browsers and other clients accept, each as NUV asks for it.
TEST(EpisodeAddress, IsReadAsBrowsersReadIt)
{
    const struct {
        const char* enclosure;
        // Escapes already present stay as they are, so %20 does not become %2520, and the lone %
        // in "100%.mp3" is kept. "https:1.mp3" shares kFeed's scheme and so is relative, but
        // "http:cdn.example/1.mp3" does not, and its first part becomes the host.
        const char* address;
    } cases[] = {
        {"https://cdn.example/ep/1.mp3", "https://cdn.example/ep/1.mp3"},
        // Spaces and characters an address cannot hold.
        {"  https://cdn.example/ep/1.mp3 \n", "https://cdn.example/ep/1.mp3"},
        {"https://cdn.example/my episode.mp3", "https://cdn.example/my%20episode.mp3"},
        {"https://cdn.example/épisode \"1\".mp3", "https://cdn.example/%C3%A9pisode%20%221%22.mp3"},
        {"https://cdn.example/1.mp3?title=a b&sig=x'y", "https://cdn.example/1.mp3?title=a%20b&sig=x%27y"},
        {"https://cdn.example/a%20b/100%.mp3?x=%2F", "https://cdn.example/a%20b/100%.mp3?x=%2F"},
        {"https://cdn.example/ep\n/1.mp3", "https://cdn.example/ep/1.mp3"},
        {"https://cdn.example/1.mp3#t=60", "https://cdn.example/1.mp3"},
        // Scheme and host.
        {"HTTP://CDN.Example/Ep.MP3", "http://cdn.example/Ep.MP3"},
        {"https://cdn.example", "https://cdn.example/"},
        {"https://user:pw@CDN.example:8080/1.mp3", "https://user:pw@cdn.example:8080/1.mp3"},
        {"http://müller.example/1.mp3", "http://xn--mller-kva.example/1.mp3"},
        {"http://MÜLLER.example/1.mp3", "http://xn--mller-kva.example/1.mp3"},
        {"http://m%C3%BCller.example/1.mp3", "http://xn--mller-kva.example/1.mp3"},
        {"http://[::1]:8080/1.mp3", "http://[::1]:8080/1.mp3"},
        {"https:\\\\cdn.example\\ep\\1.mp3", "https://cdn.example/ep/1.mp3"},
        // Relative to the feed.
        {"1.mp3", "https://feeds.example/show/1.mp3"},
        {"../media/./1.mp3", "https://feeds.example/media/1.mp3"},
        {"/media/1.mp3", "https://feeds.example/media/1.mp3"},
        {"//cdn.example/1.mp3", "https://cdn.example/1.mp3"},
        {"?page=3", "https://feeds.example/show/feed.xml?page=3"},
        {"https:1.mp3", "https://feeds.example/show/1.mp3"},
        {"http:cdn.example/1.mp3", "http://cdn.example/1.mp3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.enclosure);
        // EXPECT rather than ASSERT, so one failing row does not hide the rows after it.
        EXPECT_EQ(episodeAddress(c.enclosure, kFeed), c.address);
    }
}

}  // namespace
