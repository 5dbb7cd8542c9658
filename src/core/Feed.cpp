// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/Feed.h"

#include <algorithm>

namespace nuv {

namespace {

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

std::optional<Episode> readEpisode(const Node& node)
{
    const Node* title = node.findChild("title");
    const Node* enclosure = node.findChild("enclosure");
    if (!title || !enclosure)
        return std::nullopt;
    const Node* url = enclosure->findAttribute("url");
    if (!url)
        return std::nullopt;
    std::string titleText = title->text();
    return Episode{std::move(titleText), url->text()};
}

// The text of an element or attribute the podcast's names come from: nothing when it is absent or
// its text cannot be read.
std::string optionalText(const Node* node)
{
    if (!node)
        return {};
    try {
        return node->text();
    } catch (const Error&) {
        return {};
    }
}

bool startsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && equalsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

// A panel fetches the cover it is given, so only a web address is passed on: a feed must not make
// the desktop open a local file or another scheme's handler. An address cannot hold blanks, so
// those around it are the feed's layout.
std::string webAddress(std::string_view text)
{
    constexpr std::string_view blanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    text = text.substr(first, text.find_last_not_of(blanks) - first + 1);
    for (std::string_view scheme : {"http://", "https://"})
        if (text.size() > scheme.size() && startsWithIgnoringAsciiCase(text, scheme))
            return std::string(text);
    return {};
}

Podcast readPodcast(const Node& channel)
{
    Podcast podcast;
    podcast.title = optionalText(channel.findChild("title"));
    podcast.author = optionalText(channel.findChild("itunes:author"));
    if (podcast.author.empty())
        podcast.author = podcast.title;
    if (const Node* itunesImage = channel.findChild("itunes:image"))
        podcast.image = webAddress(optionalText(itunesImage->findAttribute("href")));
    if (podcast.image.empty())
        if (const Node* image = channel.findChild("image"))
            podcast.image = webAddress(optionalText(image->findChild("url")));
    return podcast;
}

}  // namespace

bool matchesName(const NodeName& candidate, std::string_view wanted, std::string_view parentNamespace)
{
    if (candidate.qualified != wanted && candidate.local != wanted)
        return false;
    return parentNamespace.empty() || equalsIgnoringAsciiCase(candidate.namespaceUri, parentNamespace);
}

std::string elementText(std::string_view elementName, std::size_t childCount, NodeKind firstChildKind,
                        std::string_view firstChildValue)
{
    if (childCount == 0)
        return {};
    if (childCount == 1 && (firstChildKind == NodeKind::Text || firstChildKind == NodeKind::CData))
        return std::string(firstChildValue);
    throw Error("Element \"" + std::string(elementName) + "\" does not contain a single text node");
}

FeedContents readFeed(const Node& documentElement)
{
    FeedContents feed;
    const Node* channel = documentElement.firstChild();
    const Node* node = channel ? channel->findChild("item") : nullptr;
    feed.hasItemNode = node != nullptr;
    if (channel)
        feed.podcast = readPodcast(*channel);
    try {
        for (; node; node = node->nextSibling())
            if (std::optional<Episode> episode = readEpisode(*node))
                feed.episodes.push_back(std::move(*episode));
    } catch (const Error& e) {
        feed.error = e;
    }
    return feed;
}

}  // namespace nuv
