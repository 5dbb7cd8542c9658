// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <functional>
#include <string>

// An RSS feed of `items` episodes of about 1 KB each, as a real podcast's entries look; the
// enclosure of episode n points at enclosureUrl(n).
inline std::string benchmarkFeed(int items, const std::function<std::string(int)>& enclosureUrl)
{
    const std::string description(760, 'x');
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\">\n  <channel>\n"
        "    <title>Benchmark</title>\n    <link>http://127.0.0.1/</link>\n";
    for (int i = 0; i < items; ++i) {
        const std::string n = std::to_string(i);
        xml += "    <item>\n      <title>Episode " + n + ": a title of ordinary length</title>\n" +
               "      <description>" + description + "</description>\n" + "      <enclosure url=\"" + enclosureUrl(i) +
               "\" length=\"12345678\" type=\"audio/mpeg\"/>\n" + "      <guid>urn:nuv:bench:" + n +
               "</guid>\n      <pubDate>Tue, 15 Dec 2026 07:00:00 GMT</pubDate>\n    </item>\n";
    }
    return xml + "  </channel>\n</rss>\n";
}
