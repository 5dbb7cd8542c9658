#include "core/Feed.h"

#include "core/Error.h"

#include <algorithm>

namespace nuv {

namespace {

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

bool matchesName(const NodeName& candidate, std::string_view wanted, std::string_view parentNamespace)
{
    if (candidate.qualified != wanted && candidate.local != wanted)
        return false;
    return parentNamespace.empty() || EqualsIgnoringAsciiCase(candidate.namespaceUri, parentNamespace);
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

const Node* firstItemNode(const Node& documentElement)
{
    const Node* channel = documentElement.firstChild();
    return channel ? channel->findChild("item") : nullptr;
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
    // The title is read first: an entry whose title breaks the text rule adds nothing.
    std::string titleText = title->text();
    return Episode{std::move(titleText), url->text()};
}

}  // namespace nuv
