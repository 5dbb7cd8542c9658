/*
 * Gives XmlDocument XML text, or addresses on a FeedServer, and checks the episodes or the error
 * that come out. Episodes() turns a document into a list of title and address pairs and
 * ParseError() turns a refusal into its message, so most cases compare plain values. Malformed
 * input raises Error during the parse, while a title that can't be read raises it only later, when
 * the episodes are read. The cases share no state, and those that need a server start their own
 * before using its addresses.
 */
#include "FeedServer.h"
#include "core/Error.h"
#include "platform/XmlDocument.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>

using namespace nuv;

namespace {

// Walks the siblings from the first item and leaves out nodes for which readEpisode() gives
// nothing, so the list can be shorter than the feed. An Error raised while reading isn't caught
// here; the mixed content case relies on that.
std::vector<Episode> Episodes(const XmlDocument& document)
{
    std::vector<Episode> episodes;
    for (const Node* node = firstItemNode(document.documentElement()); node; node = node->nextSibling())
        if (auto episode = readEpisode(*node))
            episodes.push_back(*episode);
    return episodes;
}

// Returns the message of the Error, or the marker "(parsed)" when there was none. Other exception
// types pass through and fail the test, so a refusal counts only when it comes as an Error.
std::string ParseError(const std::string& xml)
{
    try {
        XmlDocument::parse(xml);
    } catch (const Error& e) {
        return e.what();
    }
    return "(parsed)";
}

TEST(XmlDocument, ReadsAnIndentedFeedAsIfItHadNoLayoutWhitespace)
{
    const auto document = XmlDocument::parse(R"(<?xml version="1.0" encoding="UTF-8"?>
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
  </channel>
</rss>)");
    // The third item takes itunes:title because it comes before the plain one. The fourth has an
    // empty title element and is still listed, with "" as its title.
    EXPECT_EQ(Episodes(document), (std::vector<Episode>{{"  Spaces kept inside  ", "http://x/1.mp3"},
                                                       {"Fish & <Chips>", "http://x/2.mp3?a=1&b=2"},
                                                       {"Prefixed first", "http://x/3.mp3"},
                                                       {"", "http://x/4.mp3"}}));
}

TEST(XmlDocument, ChildrenOfANamespacedElementMustShareItsNamespace)
{
    // Both items are complete, but o:item is in another namespace than its channel and is skipped.
    // In the second, o:title comes first and is passed over for the same reason. The feed above
    // has no default namespace, and there a prefixed title was accepted.
    const auto document = XmlDocument::parse(R"(<rss xmlns="http://Example.org/NS" xmlns:o="http://other">
<channel>
  <o:item><title>Other namespace</title><enclosure url="http://x/0.mp3"/></o:item>
  <item><o:title>Other title</o:title><title>Own title</title><enclosure o:url="http://x/1.mp3"/></item>
</channel></rss>)");
    // The prefixed url attribute still matches: attributes have no namespace condition.
    EXPECT_EQ(Episodes(document), (std::vector<Episode>{{"Own title", "http://x/1.mp3"}}));
}

TEST(XmlDocument, MixedContentTitleRaisesWithTheElementName)
{
    // The comment gives the title a second child beside its text. That is well-formed, so the
    // parse succeeds and only Episodes() raises.
    const auto document =
        XmlDocument::parse("<rss><channel><item><title>Text<!-- and a comment --></title>"
                           "<enclosure url='http://x/1.mp3'/></item></channel></rss>");
    EXPECT_THROW(
        {
            try {
                Episodes(document);
            } catch (const Error& e) {
                EXPECT_STREQ(e.what(), "Element \"title\" does not contain a single text node");
                // Rethrown so that EXPECT_THROW still sees the Error; without this the outer check
                // would report that nothing was thrown.
                throw;
            }
        },
        Error);
}

TEST(XmlDocument, InternalEntitiesAreExpanded)
{
    const auto document = XmlDocument::parse(R"(<!DOCTYPE rss [<!ENTITY show "The Show">]>
<rss><channel><item><title>&show; 1</title><enclosure url="http://x/1.mp3"/></item></channel></rss>)");
    // The replaced entity and the " 1" after it must arrive as one text, since a title with more
    // than a single text node raises.
    EXPECT_EQ(Episodes(document), (std::vector<Episode>{{"The Show 1", "http://x/1.mp3"}}));
}

TEST(XmlDocument, ParseErrorsGiveReasonLineAndSource)
{
    const std::string message = ParseError(
        "<rss>\n<channel>\n<item><title>An unclosed title that runs on and on</item>\n</channel></rss>");
    // Reason, line and the first 40 characters of the offending line.
    EXPECT_NE(message.find("\nLine: 3\n"), std::string::npos) << message;
    // The excerpt is the last part of the message, so everything after the final newline is
    // compared. The tags take 13 characters and "An unclosed title that runs" takes 27, which
    // makes the 40.
    EXPECT_EQ(message.substr(message.rfind('\n') + 1), "<item><title>An unclosed title that runs");
    // A message with no newline would pass this check too, as npos is greater than 0, but the
    // search for the line number above has already required one.
    EXPECT_GT(message.find('\n'), 0u) << "the reason comes first";
}

TEST(XmlDocument, BadInputIsRefusedWithAMessage)
{
    // The page is ordinary HTML but not well-formed XML, as its p and br are never closed. The
    // 20000 nested tags are left open too, so that input is malformed as well as deep, and it must
    // end in an Error and not in a crash.
    const std::pair<const char*, std::string> cases[] = {
        {"empty body", ""},
        {"HTML page", "<!DOCTYPE html><html><head><title>Hi</title></head><body><p>Not a feed<br></body></html>"},
        {"malformed", "<rss><channel></rss>"},
        {"invalid UTF-8", "<?xml version='1.0' encoding='UTF-8'?><rss><channel><item><title>\xff\xfe</title>"
                          "</item></channel></rss>"},
        {"unknown encoding", "<?xml version='1.0' encoding='no-such-charset'?><rss/>"},
        {"deep nesting", [] {
             std::string deep;
             for (int i = 0; i < 20000; ++i)
                 deep += "<a>";
             return deep;
         }()},
    };
    for (const auto& [label, xml] : cases)
        EXPECT_NE(ParseError(xml), "(parsed)") << label;
}

TEST(XmlDocument, EntityExpansionBombIsStopped)
{
    std::string bomb = "<?xml version='1.0'?><!DOCTYPE rss [<!ENTITY e0 'lollollollollollollollollollol'>";
    // Each entity refers ten times to the one before it, so e1 stands for 10 copies of e0, e2 for
    // 100, and e12 for 10^12. ParseError() never reads the episodes, so the refusal has to come
    // from the parse itself.
    for (int i = 1; i <= 12; ++i) {
        bomb += "<!ENTITY e" + std::to_string(i) + " '";
        for (int j = 0; j < 10; ++j)
            bomb += "&e" + std::to_string(i - 1) + ";";
        bomb += "'>";
    }
    bomb += "]><rss><channel><item><title>&e12;</title><enclosure url='http://x/1'/></item></channel></rss>";
    EXPECT_NE(ParseError(bomb), "(parsed)");
}

TEST(XmlDocument, NeverReadsFilesOrTheNetwork)
{
    QTemporaryDir dir;
    const std::string secretPath = dir.filePath("secret.txt").toStdString();
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before any document is parsed.
    std::ofstream(secretPath) << "TOP-SECRET";
    tools::FeedServer server;
    server.Start();
    server.SetBody("/evil.dtd", "<!ENTITY leak 'FROM-NETWORK'>", "application/xml-dtd");

    // Four ways to name outside content: an entity on a file, an entity on the server, an external
    // DTD, and a parameter entity that would pull in the DTD's declarations.
    const std::string documents[] = {
        "<!DOCTYPE rss [<!ENTITY x SYSTEM 'file://" + secretPath +
            "'>]><rss><channel><item><title>&x;</title><enclosure url='http://x/1'/></item></channel></rss>",
        "<!DOCTYPE rss [<!ENTITY x SYSTEM '" + server.BaseUrl() +
            "/evil.dtd'>]><rss><channel><item><title>&x;</title><enclosure url='http://x/1'/></item></channel></rss>",
        "<!DOCTYPE rss SYSTEM '" + server.BaseUrl() +
            "/evil.dtd'><rss><channel><item><title>&leak;</title><enclosure url='http://x/1'/></item></channel></rss>",
        "<!DOCTYPE rss [<!ENTITY % p SYSTEM '" + server.BaseUrl() +
            "/evil.dtd'> %p;]><rss><channel><item><title>&leak;</title><enclosure url='http://x/1'/></item>"
            "</channel></rss>",
    };
    for (const std::string& xml : documents) {
        // Refusing the document and reading it without the outside text are both accepted. Holds
        // the titles or the error message, as neither may carry the content.
        std::string seen;
        try {
            for (const Episode& e : Episodes(XmlDocument::parse(xml)))
                seen += e.title;
        } catch (const Error& e) {
            seen = e.what();
        }
        EXPECT_EQ(seen.find("TOP-SECRET"), std::string::npos) << xml;
        EXPECT_EQ(seen.find("FROM-NETWORK"), std::string::npos) << xml;
    }
    // The text checks can't show a fetch whose result was thrown away; the server's own record
    // does.
    EXPECT_TRUE(server.Requests().empty());
}

TEST(XmlDocument, AHundredThousandItemsLoad)
{
    std::string xml = "<rss><channel>";
    for (int i = 0; i < 100000; ++i)
        xml += "<item><title>Episode " + std::to_string(i) + "</title><enclosure url='http://x/" +
               std::to_string(i) + ".mp3'/></item>\n";
    xml += "</channel></rss>";
    const auto episodes = Episodes(XmlDocument::parse(xml));
    // Stops the test on a wrong count, because back() on an empty vector is undefined.
    ASSERT_EQ(episodes.size(), 100000u);
    EXPECT_EQ(episodes.back(), (Episode{"Episode 99999", "http://x/99999.mp3"}));
}

TEST(XmlDocument, LoadFetchesOverHttpAndReportsFailures)
{
    tools::FeedServer server;
    server.Start();
    const auto document = XmlDocument::load(server.FeedUrl());
    EXPECT_EQ(Episodes(document).size(), tools::FeedServer::DefaultEpisodes().size());

    server.Misbehave("/rss/1.xml", {.redirectTo = "/moved.xml"});
    server.SetBody("/moved.xml", "<rss><channel><item><title>Moved</title><enclosure url='http://x/m'/></item>"
                                 "</channel></rss>");
    EXPECT_EQ(Episodes(XmlDocument::load(server.FeedUrl())), (std::vector<Episode>{{"Moved", "http://x/m"}}));

    // Sets one fault, loads once and returns the message, or "(loaded)" if nothing was raised. The
    // limits of 2000 and 1000 ms are there so that a stalled reply doesn't hold up the test for
    // long.
    auto failure = [&](const tools::Misbehaviour& how) -> std::string {
        server.Misbehave("/rss/1.xml", how);
        try {
            XmlDocument::load(server.FeedUrl(), {std::chrono::milliseconds(2000), std::chrono::milliseconds(1000)});
        } catch (const Error& e) {
            return e.what();
        }
        return "(loaded)";
    };
    EXPECT_NE(failure({.status = 404}).find("HTTP/1.1 404 Not Found"), std::string::npos);
    EXPECT_NE(failure({.status = 500}).find("500"), std::string::npos);
    // No status line has arrived to quote here, so the message has to name the address.
    EXPECT_NE(failure({.stallBeforeHeaders = true}).find(server.FeedUrl()), std::string::npos);
    EXPECT_NE(failure({.stallAfter = 10}), "(loaded)");
    EXPECT_NE(failure({.resetAfter = 10}), "(loaded)");
}

TEST(XmlDocument, RefusedConnectionIsReported)
{
    tools::RefusingPort closed;
    EXPECT_THROW(XmlDocument::load(closed.BaseUrl() + "/rss/1.xml"), Error);
}

}  // namespace
