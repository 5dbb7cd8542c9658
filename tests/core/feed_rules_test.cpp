// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/Error.h"
#include "core/Feed.h"
#include "platform/xml/XmlDocument.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

using namespace nuv;

namespace {

// Checks how a feed is read, in layers: name matching and element text as plain functions, the
// walk over a hand-built tree, then the same walk over XML text that XmlDocument has parsed. The
// hand-built tree keeps the parser out, so a failure in the parsed documents alone points to the
// adapter or to name matching. The tables are value-parameterised: each row runs as a test of its
// own, and its label identifies it when it fails. The channel's own names come last, checked
// together with the episodes they must leave alone.
struct LookupCase {
    const char* label;
    NodeName candidate;
    const char* wanted;
    const char* parentNamespace;
    bool matches;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it a failing row would be printed as raw bytes.
void PrintTo(const LookupCase& c, std::ostream* out)
{
    *out << c.label;
}

class NameLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(NameLookup, FollowsTheLookupRule)
{
    const LookupCase& c = GetParam();
    EXPECT_EQ(matchesName(c.candidate, c.wanted, c.parentNamespace), c.matches) << c.label;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NameLookup,
    ::testing::Values(
        LookupCase{"plain name", {"title", "title", ""}, "title", "", true},
        LookupCase{"other name", {"link", "link", ""}, "title", "", false},
        LookupCase{"case matters", {"Title", "Title", ""}, "title", "", false},
        LookupCase{"local name of a prefixed node", {"itunes:title", "title", "http://itunes"}, "title", "", true},
        LookupCase{"full name with prefix", {"itunes:title", "title", "http://itunes"}, "itunes:title", "", true},
        LookupCase{"parent namespace, same URI", {"a:item", "item", "http://ex/NS"}, "item", "http://ex/NS", true},
        LookupCase{
            "namespace URI compared without case", {"item", "item", "HTTP://EX/ns"}, "item", "http://ex/NS", true},
        LookupCase{"parent namespace, child in none", {"item", "item", ""}, "item", "http://ex/ns", false},
        LookupCase{"parent namespace, other URI", {"item", "item", "http://other"}, "item", "http://ex/ns", false}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(elementText, NoChildReadsEmpty)
{
    // The child count is settled before the kind: Other is harmless with no child, yet raises
    // below when there is one.
    EXPECT_EQ(elementText("title", 0, NodeKind::Other, {}), "");
}

TEST(elementText, SingleTextOrCDataReadsItsValue)
{
    EXPECT_EQ(elementText("title", 1, NodeKind::Text, "Hello"), "Hello");
    // Markup inside CDATA is plain characters, so the tags come back as part of the value.
    EXPECT_EQ(elementText("title", 1, NodeKind::CData, "<b>raw</b>"), "<b>raw</b>");
}

TEST(elementText, AnythingElseRaisesNamingTheElement)
{
    // The first pair fails by its count although its kind is allowed; the other two have the right
    // count and fail by their kind. Only the first element spells out its type, which the list
    // takes for the rest.
    for (auto [count, kind] : {std::pair{2u, NodeKind::Text}, {1u, NodeKind::Element}, {1u, NodeKind::Other}}) {
        try {
            elementText("itunes:title", count, kind, "x");
            // Reached only when nothing was thrown. It does not end the test, so the remaining
            // pairs are still tried.
            ADD_FAILURE() << "no error for " << count << " children";
        } catch (const Error& e) {
            // The message carries the name as it was passed in, prefix included.
            EXPECT_STREQ(e.what(), "Element \"itunes:title\" does not contain a single text node");
        }
    }
}

// A hand-built tree for the walk's own rules: children are found by their exact name and a
// text is whatever the tree was told, or a failure.
struct TreeNode : Node {
    std::string name;
    std::optional<std::string> value;  // nothing: reading the text fails
    // Owned through pointers so that nodes keep their address while the vector grows; the
    // references that add() returns and the sibling links depend on that.
    std::vector<std::unique_ptr<TreeNode>> children;
    std::vector<std::unique_ptr<TreeNode>> attributes;
    // Not owned. It stays null on the last child, and on attributes, which are never linked.
    TreeNode* next = nullptr;

    const Node* firstChild() const override { return children.empty() ? nullptr : children.front().get(); }
    const Node* findChild(std::string_view wanted) const override { return find(children, wanted); }
    const Node* findAttribute(std::string_view wanted) const override { return find(attributes, wanted); }
    std::string text() const override
    {
        // Same wording as elementText's error, so a test can expect one message whether the tree
        // is hand-built or parsed.
        if (!value)
            throw Error("Element \"" + name + "\" does not contain a single text node");
        return *value;
    }
    const Node* nextSibling() const override { return next; }

    // Appends a child and returns it for further building. Left out, the value is an empty string,
    // so the text reads as empty; only an explicit std::nullopt makes reading it fail.
    TreeNode& add(std::string childName, std::optional<std::string> childValue = std::string())
    {
        auto child = std::make_unique<TreeNode>();
        child->name = std::move(childName);
        child->value = std::move(childValue);
        // Must come before the push_back, while back() is still the previous sibling; afterwards
        // the node would be linked to itself.
        if (!children.empty())
            children.back()->next = child.get();
        children.push_back(std::move(child));
        return *children.back();
    }
    // Builds a whole episode: a title child, then an enclosure child with a url attribute. The
    // element name is free, so that tests can place entries that are not items. A title of
    // std::nullopt gives an entry whose title cannot be read.
    TreeNode& entry(std::string elementName, std::optional<std::string> title, std::string url)
    {
        TreeNode& node = add(std::move(elementName));
        node.add("title", std::move(title));
        auto attribute = std::make_unique<TreeNode>();
        attribute->name = "url";
        attribute->value = std::move(url);
        // Goes straight into the attributes instead of through add(), which would make it a child
        // of the enclosure.
        node.add("enclosure").attributes.push_back(std::move(attribute));
        return node;
    }

private:
    // Returns the first node with exactly this name, or null. Prefixes and namespaces play no part
    // here; the parsed documents cover those.
    static const Node* find(const std::vector<std::unique_ptr<TreeNode>>& nodes, std::string_view wanted)
    {
        for (const auto& node : nodes)
            if (node->name == wanted)
                return node.get();
        return nullptr;
    }
};

TEST(readFeed, ReadsTheFirstItemAndEverySiblingAfterIt)
{
    TreeNode rss;
    TreeNode& channel = rss.add("channel");
    channel.add("title", "Channel");
    // Complete, but placed before the first item, so it must not show up in the result.
    channel.entry("episode", "Before the first item", "http://x/0.mp3");
    channel.entry("item", "One", "http://x/1.mp3");
    // Shares its title with the entry before it: duplicates are kept, in document order.
    channel.entry("item", "One", "http://x/2.mp3");
    // This item and the next lack an enclosure or its url. They are passed over without an error,
    // and the walk goes on.
    channel.add("item").add("title", "No enclosure");
    TreeNode& noUrl = channel.add("item");
    noUrl.add("title", "No url");
    noUrl.add("enclosure");
    channel.add("#comment", "between the items");
    // Once the first item is found, the names of later siblings no longer matter, so this one
    // counts as an episode.
    channel.entry("extra", "After, any name", "http://x/3.mp3");

    const FeedContents feed = readFeed(rss);
    EXPECT_TRUE(feed.hasItemNode);
    EXPECT_FALSE(feed.error);
    EXPECT_EQ(feed.episodes,
              (std::vector<Episode>{
                  {"One", "http://x/1.mp3"}, {"One", "http://x/2.mp3"}, {"After, any name", "http://x/3.mp3"}}));
}

TEST(readFeed, FindsNoItemNodeWithoutAChannelOrAnItemInIt)
{
    TreeNode empty;
    TreeNode itemsInTheSecondChild;
    // Takes the first place under the root, so the channel behind it is not looked for, although
    // its item is complete.
    itemsInTheSecondChild.add("#comment", "the channel must come first");
    itemsInTheSecondChild.add("channel").entry("item", "Hidden", "http://x/1.mp3");
    TreeNode noItems;
    noItems.add("channel").entry("episode", "Not an item", "http://x/1.mp3");

    // Pointers, because a node holds unique_ptr members and cannot be copied into the list.
    for (const TreeNode* root : {&empty, &itemsInTheSecondChild, &noItems}) {
        const FeedContents feed = readFeed(*root);
        EXPECT_FALSE(feed.hasItemNode);
        EXPECT_TRUE(feed.episodes.empty());
        // Finding no item is not an error; hasItemNode alone reports it.
        EXPECT_FALSE(feed.error);
    }
}

TEST(readFeed, StopsAtTheFirstEntryThatFailsAndKeepsTheOnesBefore)
{
    TreeNode rss;
    TreeNode& channel = rss.add("channel");
    channel.entry("item", "One", "http://x/1.mp3");
    // The missing value makes reading this title throw.
    channel.entry("item", std::nullopt, "http://x/2.mp3");
    // Valid in itself, it shows that the walk stops at the failure instead of skipping the bad
    // entry.
    channel.entry("item", "Three", "http://x/3.mp3");

    const FeedContents feed = readFeed(rss);
    EXPECT_TRUE(feed.hasItemNode);
    EXPECT_EQ(feed.episodes, (std::vector<Episode>{{"One", "http://x/1.mp3"}}));
    // Has to be an ASSERT, as the next line dereferences the error.
    ASSERT_TRUE(feed.error);
    EXPECT_STREQ(feed.error->what(), "Element \"title\" does not contain a single text node");
}

// The same walk over documents as the parser adapter presents them: it decides what a node's
// children, names, namespaces and texts are.
struct DocumentCase {
    const char* label;
    const char* xml;
    std::vector<Episode> episodes;
    // Null when the walk is expected to end without an error.
    const char* error = nullptr;
    bool hasItemNode = true;
};

void PrintTo(const DocumentCase& c, std::ostream* out)
{
    *out << c.label;
}

class ParsedFeed : public ::testing::TestWithParam<DocumentCase> {};

TEST_P(ParsedFeed, ReadsAsTheRulesSay)
{
    const DocumentCase& c = GetParam();
    // The parsed document is a temporary that lives until the end of this statement. That covers
    // the walk, but the checks below run after it is gone, so the result must not point into it.
    const FeedContents feed = readFeed(XmlDocument::parse(c.xml).documentElement());
    EXPECT_EQ(feed.hasItemNode, c.hasItemNode);
    EXPECT_EQ(feed.episodes, c.episodes);
    // Both sides fall back to the same text, so a missing error and an unexpected one each fail
    // with a readable message, and no null pointer is turned into a string.
    EXPECT_EQ(feed.error ? feed.error->what() : std::string("(none)"), c.error ? c.error : "(none)");
}

// In the first row six items give five episodes, as the one without a url is passed over. A title
// of blanks alone reads as empty, while blanks around words stay, and a prefixed title wins by
// coming first. In the second row the default namespace rules out o:item and o:title, yet the
// o:url attribute is still accepted. A comment beside text makes two children, which breaks the
// single-text rule and ends the walk. Under the root, a comment or text before the channel hides
// it, but layout whitespace does not.
INSTANTIATE_TEST_SUITE_P(
    Documents, ParsedFeed,
    ::testing::Values(
        DocumentCase{"indented feed, layout whitespace dropped",
                     R"(<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0" xmlns:itunes="http://www.itunes.com/dtds/podcast-1.0.dtd">
  <channel>
    <title>Show</title>
    <item>
      <title>  Spaces kept inside  </title>
      <enclosure url="http://x/1.mp3" length="1" type="audio/mpeg"/>
    </item>
    <item>
      <title><![CDATA[Fish & <Chips>]]></title>
      <enclosure url="http://x/2.mp3?a=1&amp;b=2"/>
    </item>
    <item>
      <itunes:title>Prefixed first</itunes:title>
      <title>Plain</title>
      <enclosure url="http://x/3.mp3"/>
    </item>
    <item><title/><enclosure url="http://x/4.mp3"/></item>
    <item><title>   </title><enclosure url="http://x/5.mp3"/></item>
    <item><title>No url</title><enclosure type="audio/mpeg"/></item>
  </channel>
</rss>)",
                     {{"  Spaces kept inside  ", "http://x/1.mp3"},
                      {"Fish & <Chips>", "http://x/2.mp3?a=1&b=2"},
                      {"Prefixed first", "http://x/3.mp3"},
                      {"", "http://x/4.mp3"},
                      {"", "http://x/5.mp3"}}},
        DocumentCase{"children of a namespaced element share its namespace",
                     R"(<rss xmlns="http://Example.org/NS" xmlns:o="http://other">
<channel>
  <o:item><title>Other namespace</title><enclosure url="http://x/0.mp3"/></o:item>
  <item><o:title>Other title</o:title><title>Own title</title><enclosure o:url="http://x/1.mp3"/></item>
</channel></rss>)",
                     {{"Own title", "http://x/1.mp3"}}},
        DocumentCase{"siblings after the items are read, those before are not",
                     "<rss><channel><episode><title>Before</title><enclosure url='http://x/0'/></episode>\n"
                     "<item><title>Same</title><enclosure url='http://x/1'/></item><!-- note -->\n"
                     "<item><title>Same</title><enclosure url='http://x/2'/></item>\n"
                     "<extra><title>Extra</title><enclosure url='http://x/3'/></extra></channel></rss>",
                     {{"Same", "http://x/1"}, {"Same", "http://x/2"}, {"Extra", "http://x/3"}}},
        DocumentCase{"a mixed-content title stops the walk, the entries before it stay",
                     "<rss><channel><item><title>First</title><enclosure url='http://x/1'/></item>"
                     "<item><title>Text<!-- and a comment --></title><enclosure url='http://x/2'/></item>"
                     "<item><title>Third</title><enclosure url='http://x/3'/></item></channel></rss>",
                     {{"First", "http://x/1"}},
                     "Element \"title\" does not contain a single text node"},
        DocumentCase{"a prefixed title names itself in full when it fails",
                     "<rss xmlns:m='http://m'><channel><item><m:title><b/></m:title><enclosure url='http://x/1'/>"
                     "</item></channel></rss>",
                     {},
                     "Element \"m:title\" does not contain a single text node"},
        DocumentCase{"a root whose first child is a comment has no item node",
                     "<rss>\n  <!-- generated -->\n  <channel><item><title>Hidden</title><enclosure url='http://x/1'/>"
                     "</item></channel></rss>",
                     {},
                     nullptr,
                     false},
        DocumentCase{"a root whose first child is text has no item node",
                     "<rss>text<channel><item><title>Hidden</title><enclosure url='http://x/1'/></item></channel>"
                     "</rss>",
                     {},
                     nullptr,
                     false},
        DocumentCase{"a root with no child has no item node", "<rss>\n</rss>", {}, nullptr, false},
        DocumentCase{"a channel without items has no item node",
                     "<rss><channel><title>Show</title></channel></rss>",
                     {},
                     nullptr,
                     false}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// The podcast's own names, read from the channel for the desktop's media panel. The episodes are
// what the feed is for, so no name, however broken, changes the list or stops the walk.
struct PodcastCase {
    const char* label;
    const char* channel;  // the channel's children besides its one item
    // Expected title, author and image address, in that order; an empty string where the channel
    // gives nothing usable.
    Podcast podcast;
};

void PrintTo(const PodcastCase& c, std::ostream* out)
{
    *out << c.label;
}

class ChannelNames : public ::testing::TestWithParam<PodcastCase> {};

TEST_P(ChannelNames, AreReadWithoutDisturbingTheEpisodes)
{
    const PodcastCase& c = GetParam();
    // Declares the itunes prefix for the rows and puts their elements before the one complete
    // item.
    const std::string xml =
        std::string("<rss xmlns:itunes='http://www.itunes.com/dtds/podcast-1.0.dtd'>\n<channel>\n") + c.channel +
        "\n<item><title>One</title><enclosure url='http://x/1.mp3'/></item>\n</channel></rss>";
    const FeedContents feed = readFeed(XmlDocument::parse(xml).documentElement());
    EXPECT_EQ(feed.podcast, c.podcast);
    // Holds for the row that brings an item of its own too: "Zero" has no enclosure and yields no
    // episode.
    EXPECT_EQ(feed.episodes, (std::vector<Episode>{{"One", "http://x/1.mp3"}}));
    EXPECT_FALSE(feed.error);
}

INSTANTIATE_TEST_SUITE_P(
    Channels, ChannelNames,
    ::testing::Values(
        PodcastCase{"every name given",
                    "<title>Show</title><itunes:author>Host</itunes:author>"
                    "<image><url>http://x/logo.png</url></image><itunes:image href='https://x/cover.jpg'/>",
                    {"Show", "Host", "https://x/cover.jpg"}},
        PodcastCase{"nothing given", "<link>http://x/</link>", {"", "", ""}},
        PodcastCase{"the title stands for a missing or empty author",
                    "<title><![CDATA[Fish & Chips]]></title><itunes:author/>",
                    {"Fish & Chips", "Fish & Chips", ""}},
        PodcastCase{"an author without a title", "<itunes:author>Host</itunes:author>", {"", "Host", ""}},
        PodcastCase{"the image's url, blanks around it dropped, when there is no itunes:image",
                    "<image>\n  <title>Logo</title>\n  <url>\n    HTTP://x/logo.png\n  </url>\n</image>",
                    {"", "", "HTTP://x/logo.png"}},
        PodcastCase{"the image's url when itunes:image has no href",
                    "<image><url>http://x/logo.png</url></image><itunes:image/>",
                    {"", "", "http://x/logo.png"}},
        PodcastCase{"only web addresses reach the panel",
                    "<itunes:image href='file:///etc/passwd'/><image><url>smb://host/share/cover.png</url></image>",
                    {"", "", ""}},
        PodcastCase{"a bare scheme is no address", "<itunes:image href='https://'/>", {"", "", ""}},
        PodcastCase{"names that break the text rule are left out",
                    "<title>Show<!-- draft --></title><itunes:author><b>Host</b></itunes:author>"
                    "<image><url>http://x/<!-- c -->logo.png</url></image>",
                    {"", "", ""}},
        PodcastCase{"a name after the items is still the channel's",
                    "<item><title>Zero</title></item><title>Late title</title>",
                    {"Late title", "Late title", ""}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(readFeed, TakesNoNamesFromAnythingButTheChannel)
{
    // The comment takes the root's first place, so the channel behind it gives neither episodes
    // nor names, though its title is well formed.
    const char* xml =
        "<rss><!-- first --><channel><title>Show</title><item><title>One</title>"
        "<enclosure url='http://x/1'/></item></channel></rss>";
    const FeedContents feed = readFeed(XmlDocument::parse(xml).documentElement());
    EXPECT_FALSE(feed.hasItemNode);
    EXPECT_EQ(feed.podcast, Podcast{});
}

}  // namespace
