#include "core/Error.h"
#include "core/Feed.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace nuv;

namespace {

struct LookupCase {
    const char* label;
    NodeName candidate;
    const char* wanted;
    const char* parentNamespace;
    bool matches;
};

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
        LookupCase{"namespace URI compared without case", {"item", "item", "HTTP://EX/ns"}, "item", "http://ex/NS",
                   true},
        LookupCase{"parent namespace, child in none", {"item", "item", ""}, "item", "http://ex/ns", false},
        LookupCase{"parent namespace, other URI", {"item", "item", "http://other"}, "item", "http://ex/ns", false}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(elementText, NoChildReadsEmpty)
{
    EXPECT_EQ(elementText("title", 0, NodeKind::Other, {}), "");
}

TEST(elementText, SingleTextOrCDataReadsItsValue)
{
    EXPECT_EQ(elementText("title", 1, NodeKind::Text, "Hello"), "Hello");
    EXPECT_EQ(elementText("title", 1, NodeKind::CData, "<b>raw</b>"), "<b>raw</b>");
}

TEST(elementText, AnythingElseRaisesNamingTheElement)
{
    for (auto [count, kind] : {std::pair{2u, NodeKind::Text}, {1u, NodeKind::Element}, {1u, NodeKind::Other}}) {
        try {
            elementText("itunes:title", count, kind, "x");
            ADD_FAILURE() << "no error for " << count << " children";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), "Element \"itunes:title\" does not contain a single text node");
        }
    }
}

// A small tree with the node interface, applying the same rules the parser adapter applies.
struct FakeNode : Node {
    NodeKind kind = NodeKind::Element;
    std::string name;  // qualified
    std::string local;
    std::string ns;
    std::string value;  // text, CDATA or attribute value
    std::vector<std::unique_ptr<FakeNode>> children;
    std::vector<std::unique_ptr<FakeNode>> attributes;
    FakeNode* next = nullptr;

    const Node* firstChild() const override { return children.empty() ? nullptr : children.front().get(); }
    const Node* findChild(std::string_view wanted) const override
    {
        for (auto& c : children)
            if (c->kind == NodeKind::Element && matchesName({c->name, c->local, c->ns}, wanted, ns))
                return c.get();
        return nullptr;
    }
    const Node* findAttribute(std::string_view wanted) const override
    {
        for (auto& a : attributes)
            if (matchesName({a->name, a->local, {}}, wanted, {}))
                return a.get();
        return nullptr;
    }
    std::string text() const override
    {
        if (kind != NodeKind::Element)
            return value;
        return elementText(name, children.size(), children.empty() ? NodeKind::Other : children[0]->kind,
                           children.empty() ? "" : children[0]->value);
    }
    const Node* nextSibling() const override { return next; }

    FakeNode& Add(NodeKind k, std::string n, std::string v = {})
    {
        auto child = std::make_unique<FakeNode>();
        child->kind = k;
        child->name = n;
        child->local = n.substr(n.find(':') == std::string::npos ? 0 : n.find(':') + 1);
        child->value = std::move(v);
        if (!children.empty())
            children.back()->next = child.get();
        children.push_back(std::move(child));
        return *children.back();
    }
    FakeNode& Element(std::string n) { return Add(NodeKind::Element, std::move(n)); }
    void Rename(std::string n) { name = local = std::move(n); }
    FakeNode& Attribute(std::string n, std::string v)
    {
        auto a = std::make_unique<FakeNode>();
        a->kind = NodeKind::Other;
        a->name = a->local = std::move(n);
        a->value = std::move(v);
        attributes.push_back(std::move(a));
        return *this;
    }
    FakeNode& Item(std::string title, std::string url)
    {
        FakeNode& item = Element("item");
        item.Element("title").Add(NodeKind::Text, "#text", std::move(title));
        item.Element("enclosure").Attribute("url", std::move(url));
        return item;
    }
};

std::vector<Episode> Walk(const FakeNode& root)
{
    std::vector<Episode> episodes;
    for (const Node* node = firstItemNode(root); node; node = node->nextSibling())
        if (auto episode = readEpisode(*node))
            episodes.push_back(*episode);
    return episodes;
}

TEST(FeedWalk, ReadsItemsAndEverySiblingAfterTheFirst)
{
    FakeNode rss;
    FakeNode& channel = rss.Element("channel");
    channel.Element("title").Add(NodeKind::Text, "#text", "Channel");
    channel.Item("Before items", "http://x/0.mp3").Rename("notitem");  // a sibling before the first item
    channel.Item("One", "http://x/1.mp3");
    channel.Item("One", "http://x/2.mp3");
    channel.Element("item").Element("title");  // no enclosure: skipped
    FakeNode& noUrl = channel.Element("item");
    noUrl.Element("title").Add(NodeKind::Text, "#text", "No url");
    noUrl.Element("enclosure").Attribute("type", "audio/mpeg");
    channel.Item("After, any name", "http://x/3.mp3").Rename("extra");

    EXPECT_EQ(Walk(rss), (std::vector<Episode>{
                             {"One", "http://x/1.mp3"}, {"One", "http://x/2.mp3"}, {"After, any name", "http://x/3.mp3"}}));
}

TEST(FeedWalk, ChannelIsTheFirstChildOfAnyKind)
{
    FakeNode commentFirst;
    commentFirst.Add(NodeKind::Other, "#comment", "a comment");
    commentFirst.Element("channel").Item("Hidden", "http://x/1.mp3");
    EXPECT_EQ(firstItemNode(commentFirst), nullptr);

    FakeNode empty;
    EXPECT_EQ(firstItemNode(empty), nullptr);
}

TEST(FeedWalk, TitleRulesApplyPerEntry)
{
    FakeNode rss;
    FakeNode& channel = rss.Element("channel");
    FakeNode& cdata = channel.Element("item");
    cdata.Element("title").Add(NodeKind::CData, "#cdata", "Cdata & more");
    cdata.Element("enclosure").Attribute("url", "http://x/1.mp3");
    FakeNode& emptyTitle = channel.Element("item");
    emptyTitle.Element("title");
    emptyTitle.Element("enclosure").Attribute("url", "http://x/2.mp3");
    FakeNode& prefixedFirst = channel.Element("item");
    prefixedFirst.Element("media:title").Add(NodeKind::Text, "#text", "Prefixed");
    prefixedFirst.Element("title").Add(NodeKind::Text, "#text", "Plain");
    prefixedFirst.Element("enclosure").Attribute("url", "http://x/3.mp3");

    EXPECT_EQ(Walk(rss), (std::vector<Episode>{
                             {"Cdata & more", "http://x/1.mp3"}, {"", "http://x/2.mp3"}, {"Prefixed", "http://x/3.mp3"}}));
}

TEST(FeedWalk, ATitleWithMixedContentRaises)
{
    FakeNode rss;
    FakeNode& item = rss.Element("channel").Element("item");
    FakeNode& title = item.Element("title");
    title.Add(NodeKind::Text, "#text", "Text");
    title.Add(NodeKind::Other, "#comment", "and a comment");
    item.Element("enclosure").Attribute("url", "http://x/1.mp3");
    EXPECT_THROW(Walk(rss), Error);
}

}  // namespace
