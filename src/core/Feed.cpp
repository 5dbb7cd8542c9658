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
