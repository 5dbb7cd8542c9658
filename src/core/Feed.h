// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/Error.h"

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace nuv {

// A read-only view of one node of a parsed document. Parsers adapt their trees to this;
// the feed walk below needs nothing more.
class Node {
public:
    virtual ~Node() = default;
    virtual const Node* firstChild() const = 0;
    virtual const Node* findChild(std::string_view name) const = 0;
    virtual const Node* findAttribute(std::string_view name) const = 0;
    virtual std::string text() const = 0;
    virtual const Node* nextSibling() const = 0;
};

struct Episode {
    std::string title;
    std::string url;
    bool operator==(const Episode&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Episode& e)
    {
        return out << "{\"" << e.title << "\", \"" << e.url << "\"}";
    }
};

// The names of a candidate node, as the lookup rule needs them.
struct NodeName {
    std::string_view qualified;     // prefix included
    std::string_view local;         // after the prefix
    std::string_view namespaceUri;  // empty when none
};

// Lookup rule: the full or the local name equals `wanted` (case-sensitive). Among the children
// of an element that has a namespace URI, the candidate must carry that URI too, compared
// without regard to ASCII case. Pass an empty parentNamespace for attributes.
bool matchesName(const NodeName& candidate, std::string_view wanted, std::string_view parentNamespace);

enum class NodeKind { Element, Text, CData, Other };

// Text rule for an element: no child gives "", one text or CDATA child gives its value,
// anything else throws Error("Element "<name>" does not contain a single text node").
std::string elementText(std::string_view elementName, std::size_t childCount, NodeKind firstChildKind,
                        std::string_view firstChildValue);

// What the channel says of the podcast itself, for the desktop's media panel. Each is empty when the
// channel does not give it.
struct Podcast {
    std::string title;   // the channel's "title"
    std::string author;  // its "itunes:author", else its title
    std::string image;   // its "itunes:image" "href", else its "image"'s "url": an http or https address
    bool operator==(const Podcast&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Podcast& p)
    {
        return out << "{\"" << p.title << "\", \"" << p.author << "\", \"" << p.image << "\"}";
    }
};

// What a feed's document gives: the episodes in feed order, or no item node at all, or the first
// entry that failed to read together with the episodes read before it; and the podcast's own names.
struct FeedContents {
    bool hasItemNode = false;
    std::vector<Episode> episodes;
    std::optional<Error> error;
    Podcast podcast;
};

// The channel is the document element's first child of any kind; the episode candidates are its
// first child named "item" and every sibling after it, of any name or kind. A candidate without a
// title, an enclosure or the enclosure's url is skipped; the title's text is read first, so an
// entry whose title breaks the text rule adds nothing.
// The podcast's names are looked up among the channel's children by the same lookup and text
// rules; one that is missing, empty or breaks the text rule is left empty and stops nothing, as
// the episodes matter more than a panel's caption.
FeedContents readFeed(const Node& documentElement);

}  // namespace nuv
