// SPDX-License-Identifier: GPL-3.0-or-later

#include "FeedServer.h"
#include "core/Error.h"
#include "platform/net/FeedFetch.h"
#include "platform/xml/XmlDocument.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

using namespace nuv;

namespace {

// readFeed hands back a feed's error as a value beside the episodes. Throwing it here lets callers
// handle a bad feed and bad XML in the same catch.
std::vector<Episode> Episodes(const XmlDocument& document)
{
    FeedContents feed = readFeed(document.documentElement());
    if (feed.error)
        throw *feed.error;
    return feed.episodes;
}

// Returns the error text, or the marker "(parsed)" on success. Tests compare with the marker, so
// an Error with an empty message would still count as a refusal.
std::string ParseError(const std::string& xml)
{
    try {
        XmlDocument::parse(xml);
    } catch (const Error& e) {
        return e.what();
    }
    return "(parsed)";
}

TEST(XmlDocument, InternalEntitiesAreExpanded)
{
    const auto document = XmlDocument::parse(R"(<!DOCTYPE rss [<!ENTITY show "The Show">]>
<rss><channel><item><title>&show; 1</title><enclosure url="http://x/1.mp3"/></item></channel></rss>)");
    EXPECT_EQ(Episodes(document), (std::vector<Episode>{{"The Show 1", "http://x/1.mp3"}}));
}

TEST(XmlDocument, ParseErrorsGiveReasonLineAndSource)
{
    const std::string message =
        ParseError("<rss>\n<channel>\n<item><title>An unclosed title that runs on and on</item>\n</channel></rss>");
    // Reason, line and the first 40 characters of the offending line.
    EXPECT_NE(message.find("\nLine: 3\n"), std::string::npos) << message;
    // The excerpt is whatever follows the last newline: 13 characters of tags and 27 of title make
    // up the 40.
    EXPECT_EQ(message.substr(message.rfind('\n') + 1), "<item><title>An unclosed title that runs");
    EXPECT_GT(message.find('\n'), 0u) << "the reason comes first";
}

TEST(XmlDocument, BadInputIsRefusedWithAMessage)
{
    // Each case fails for a different reason: nothing to parse, HTML tags left open, a mismatched
    // end tag, bytes that cannot occur in UTF-8, and an encoding name that does not exist.
    const std::pair<const char*, std::string> cases[] = {
        {"empty body", ""},
        {"HTML page", "<!DOCTYPE html><html><head><title>Hi</title></head><body><p>Not a feed<br></body></html>"},
        {"malformed", "<rss><channel></rss>"},
        {"invalid UTF-8",
         "<?xml version='1.0' encoding='UTF-8'?><rss><channel><item><title>\xff\xfe</title>"
         "</item></channel></rss>"},
        {"unknown encoding", "<?xml version='1.0' encoding='no-such-charset'?><rss/>"},
    };
    for (const auto& [label, xml] : cases)
        EXPECT_NE(ParseError(xml), "(parsed)") << label;
}

// Builds well-formed XML, so depth is the one thing that can get it refused: Nested(2) is
// "<a><a></a></a>".
std::string Nested(int depth)
{
    std::string xml;
    for (int i = 0; i < depth; ++i)
        xml += "<a>";
    for (int i = 0; i < depth; ++i)
        xml += "</a>";
    return xml;
}

TEST(XmlDocument, DeepNestingIsRefusedBeyondTheDepthLimit)
{
    EXPECT_EQ(ParseError(Nested(200)), "(parsed)");
    // Looking for "depth" in the message shows that the limit stopped the parse, and not some
    // other error.
    EXPECT_NE(ParseError(Nested(20000)).find("depth"), std::string::npos);
}

TEST(XmlDocument, EntityExpansionBombIsStopped)
{
    // Each entity holds ten references to the one before, so e1 expands to 10 copies of e0, e2 to
    // 100 and e12 to 10^12. The document itself stays tiny, so a limit on input size would not
    // catch it.
    std::string bomb = "<?xml version='1.0'?><!DOCTYPE rss [<!ENTITY e0 'lollollollollollollollollollol'>";
    for (int i = 1; i <= 12; ++i) {
        bomb += "<!ENTITY e" + std::to_string(i) + " '";
        for (int j = 0; j < 10; ++j)
            bomb += "&e" + std::to_string(i - 1) + ";";
        bomb += "'>";
    }
    bomb += "]><rss><channel><item><title>&e12;</title><enclosure url='http://x/1'/></item></channel></rss>";
    EXPECT_NE(ParseError(bomb), "(parsed)");
}

// `text` as UTF-16 or UTF-32 code units of `width` bytes, with no byte-order mark.
std::string Encode(std::u32string_view text, int width, bool bigEndian)
{
    std::vector<std::uint32_t> units;
    for (char32_t c : text) {
        // UTF-16 writes characters above U+FFFF as a surrogate pair. For U+1F3A7 the offset is
        // 0xF3A7: its upper bits, 0x3C, give 0xD83C and its low ten bits, 0x3A7, give 0xDFA7.
        if (width == 2 && c > 0xFFFF) {
            units.push_back(0xD800 + ((c - 0x10000) >> 10));
            units.push_back(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            units.push_back(c);
        }
    }
    std::string bytes;
    // The shift picks one byte of the unit and the cast drops the rest. With width 2, 0x2615
    // becomes 26 15 in big-endian order (shifts 8, 0) and 15 26 in little-endian order (shifts 0,
    // 8).
    for (std::uint32_t unit : units)
        for (int i = 0; i < width; ++i)
            bytes += static_cast<char>(unit >> 8 * (bigEndian ? width - 1 - i : i));
    return bytes;
}

// Feeds the pieces to one parser and reduces the result to a single string, either a "title url"
// line per episode or "error: " and the reason, so that two runs can be compared with ==.
std::string Outcome(const std::vector<std::string_view>& pieces)
{
    try {
        XmlDocument::Parser parser;
        // When append returns false the feeding stops, but finish is still called, and its
        // document or its Error decides the outcome.
        for (std::string_view piece : pieces)
            if (!parser.append(piece))
                break;
        std::string seen;
        // The document from finish is a temporary; the loop runs over the vector that Episodes
        // returns by value, which range-for keeps alive.
        for (const Episode& e : Episodes(parser.finish()))
            seen += e.title + " " + e.url + "\n";
        return seen;
    } catch (const Error& e) {
        return std::string("error: ") + e.what();
    }
}

// Cuts bytes into views of size bytes, the last one shorter if need be: 10 bytes by 7 gives 7 and
// 3. The views point into the caller's buffer, which must outlive them, and size must not be 0 or
// the loop would not advance.
std::vector<std::string_view> Pieces(std::string_view bytes, std::size_t size)
{
    std::vector<std::string_view> pieces;
    for (std::size_t at = 0; at < bytes.size(); at += size)
        pieces.push_back(bytes.substr(at, size));
    return pieces;
}

TEST(XmlDocument, ResultDoesNotDependOnHowTheBytesArrive)
{
    std::u32string items;
    std::string expected;
    // The title mixes characters of two, three and four UTF-8 bytes, and the last needs a
    // surrogate pair in UTF-16, so small pieces also cut through the middle of characters.
    for (char32_t i = U'0'; i <= U'9'; ++i) {
        items += U"<item><title>Caf\u00e9 \u2615 \U0001F3A7 ";
        items += i;
        items += U"</title><enclosure url=\"http://x/";
        items += i;
        items += U".mp3\"/></item>\n";
        expected += "Caf\u00e9 \u2615 \U0001F3A7 " + std::string(1, static_cast<char>(i)) + " http://x/" +
                    std::string(1, static_cast<char>(i)) + ".mp3\n";
    }
    const std::u32string body = U"<rss><channel>" + items + U"</channel></rss>\n";
    const struct {
        const char* label;
        std::string bytes;
        bool readable;
    } fixtures[] = {
        {"UTF-16LE", Encode(U"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n" + body, 2, false), true},
        {"UTF-16BE", Encode(U"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n" + body, 2, true), true},
        {"UTF-32BE", Encode(U"<?xml version=\"1.0\" encoding=\"UCS-4\"?>\n" + body, 4, true), true},
        // libxml2 2.9 cannot convert UTF-32LE at all; it must at least refuse it the same way.
        {"UTF-32LE", Encode(U"<?xml version=\"1.0\" encoding=\"UCS-4\"?>\n" + body, 4, false), false},
    };
    for (const auto& fixture : fixtures) {
        // For the unreadable fixture this holds the error text, so the pieces must then fail with
        // exactly the same message.
        const std::string whole = Outcome({fixture.bytes});
        if (fixture.readable) {
            EXPECT_EQ(whole, expected) << fixture.label;
        }
        // Odd sizes make cuts fall inside code units: a first cut after 5 bytes splits the third
        // UTF-16 unit or the second UTF-32 unit.
        for (std::size_t size : {1, 5, 7, 65})
            EXPECT_EQ(Outcome(Pieces(fixture.bytes, size)), whole) << fixture.label << " in pieces of " << size;
    }
}

// The fuzzer's seeds, crashes it found included: each parses or is refused with a message, and
// reads the same whole as in pieces. The sanitizer build replays them too.
TEST(XmlDocument, FuzzSeedsParseOrAreRefusedTheSameWayInPieces)
{
    const QDir corpus(NUV_FUZZ_CORPUS);
    const QStringList seeds = corpus.entryList(QDir::Files);
    // With a wrong corpus path the list would be empty and the loop below would pass without
    // checking a thing.
    ASSERT_FALSE(seeds.isEmpty());
    for (const QString& seed : seeds) {
        QFile file(corpus.filePath(seed));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << seed.toStdString();
        const QByteArray bytes = file.readAll();
        // The length is given explicitly because a seed may contain zero bytes. The view borrows
        // from bytes, which stays alive for both runs.
        const std::string_view view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        const std::string whole = Outcome({view});
        const std::string inPieces = Outcome(Pieces(view, 7));
        // rfind with position 0 tests for a prefix. Seeds that parse must give identical episodes;
        // for refused ones the message may differ between whole and pieces.
        if (whole.rfind("error: ", 0) != 0) {
            EXPECT_EQ(inPieces, whole) << seed.toStdString();
        } else {
            EXPECT_EQ(inPieces.rfind("error: ", 0), 0u) << seed.toStdString() << " is refused in pieces too";
        }
    }
}

TEST(XmlDocument, ParserMessagesGoToTheErrorNotToStderr)
{
    // All four documents fail over their encoding: a byte order that cannot be converted, bytes
    // invalid in the declared encoding (twice), and an unknown name.
    const std::string documents[] = {
        Encode(U"<?xml version=\"1.0\" encoding=\"UCS-4\"?><rss/>", 4, false),
        "<?xml version='1.0' encoding='ISO-2022-JP'?><rss><channel>\x1b$B\xff\xff</channel></rss>",
        "<?xml version='1.0' encoding='UTF-8'?><rss><channel><item><title>\xff\xfe</title></item></channel></rss>",
        "<?xml version='1.0' encoding='no-such-charset'?><rss/>",
    };
    QTemporaryDir dir;
    const QByteArray capturePath = dir.filePath("stderr.txt").toLocal8Bit();
    // Text still buffered must go to the real stderr before the switch, or it would land in the
    // capture file.
    std::fflush(stderr);
    // Redirecting the descriptor, not a C++ stream, also catches what C libraries write to stderr.
    const int savedStderr = dup(STDERR_FILENO);
    const int capture = open(capturePath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(capture, 0);
    dup2(capture, STDERR_FILENO);
    // Descriptor 2 now refers to the file too, so this one is no longer needed.
    close(capture);
    std::vector<std::string> messages;
    for (const std::string& xml : documents)
        messages.push_back(ParseError(xml));
    // Flushed before the descriptor is put back, so that anything buffered during the parses is
    // captured.
    std::fflush(stderr);
    dup2(savedStderr, STDERR_FILENO);
    close(savedStderr);

    std::ifstream captured(capturePath.constData());
    // The extra parentheses around the first iterator keep this from being read as a function
    // declaration.
    const std::string written((std::istreambuf_iterator<char>(captured)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, "");
    for (const std::string& message : messages)
        EXPECT_NE(message, "(parsed)");
    // The parser's own reason comes first, before the line.
    const std::size_t line = messages[0].find("\nLine: 1\n");
    EXPECT_TRUE(line != std::string::npos && line > 0) << messages[0];
}

// A feed may be loaded on a worker thread: each parse keeps its own errors, whatever other
// threads parse at the same time.
TEST(XmlDocument, ParsesOnSeveralThreadsAtOnce)
{
    const std::string good = "<rss><channel><item><title>T</title><enclosure url='http://x/1'/></item></channel></rss>";
    const std::string bad = Encode(U"<?xml version=\"1.0\" encoding=\"UCS-4\"?><rss/>", 4, false);
    // Taken before any thread starts, as the message every later parse of the same input must
    // reproduce.
    const std::string badAlone = ParseError(bad);
    ASSERT_NE(badAlone, "(parsed)");
    // Sized up front and not resized afterwards: each thread writes its own element, so no lock is
    // needed.
    std::vector<std::string> outcomes(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < outcomes.size(); ++t)
        threads.emplace_back([&, t] {
            // Each round adds two marks, one for the good feed and one for the bad, so 50 clean
            // rounds give 100 dots. A "!" shows which round and which input went wrong.
            for (int i = 0; i < 50; ++i)
                outcomes[t] += (Outcome({good}) == "T http://x/1\n" ? "." : "!") +
                               std::string(ParseError(bad) == badAlone ? "." : "!");
        });
    for (std::thread& thread : threads)
        thread.join();
    for (const std::string& outcome : outcomes)
        EXPECT_EQ(outcome, std::string(100, '.'));
}

TEST(XmlDocument, NeverReadsFilesOrTheNetwork)
{
    QTemporaryDir dir;
    const std::string secretPath = dir.filePath("secret.txt").toStdString();
    // The file exists and the server below really serves the DTD, so a parser that followed a
    // reference would have something to show.
    std::ofstream(secretPath) << "TOP-SECRET";
    tools::FeedServer server;
    server.start();
    server.setBody("/evil.dtd", "<!ENTITY leak 'FROM-NETWORK'>", "application/xml-dtd");

    // Four ways to point outside the document: an entity naming a file, an entity naming a URL, an
    // external DTD, and a parameter entity that pulls one in.
    const std::string documents[] = {
        "<!DOCTYPE rss [<!ENTITY x SYSTEM 'file://" + secretPath +
            "'>]><rss><channel><item><title>&x;</title><enclosure url='http://x/1'/></item></channel></rss>",
        "<!DOCTYPE rss [<!ENTITY x SYSTEM '" + server.baseUrl() +
            "/evil.dtd'>]><rss><channel><item><title>&x;</title><enclosure url='http://x/1'/></item></channel></rss>",
        "<!DOCTYPE rss SYSTEM '" + server.baseUrl() +
            "/evil.dtd'><rss><channel><item><title>&leak;</title><enclosure url='http://x/1'/></item></channel></rss>",
        "<!DOCTYPE rss [<!ENTITY % p SYSTEM '" + server.baseUrl() +
            "/evil.dtd'> %p;]><rss><channel><item><title>&leak;</title><enclosure url='http://x/1'/></item>"
            "</channel></rss>",
    };
    for (const std::string& xml : documents) {
        std::string seen;
        try {
            for (const Episode& e : Episodes(XmlDocument::parse(xml)))
                seen += e.title;
        } catch (const Error& e) {
            // Refusing the document is as good as loading it without the text, but the message is
            // searched too, since it could quote what was read.
            seen = e.what();
        }
        EXPECT_EQ(seen.find("TOP-SECRET"), std::string::npos) << xml;
        EXPECT_EQ(seen.find("FROM-NETWORK"), std::string::npos) << xml;
    }
    // Catches a fetch even when its content shows up nowhere in the result.
    EXPECT_TRUE(server.requests().empty());
}

TEST(XmlDocument, AHundredThousandItemsLoad)
{
    // Over 10 MB in one piece, more than libxml2 takes unparsed at once.
    std::string xml = "<rss><channel>";
    for (int i = 0; i < 100000; ++i)
        xml += "<item>\n  <title>Episode " + std::to_string(i) + "</title>\n  <guid>urn:nuv:" + std::to_string(i) +
               "</guid>\n  <enclosure url='http://x/" + std::to_string(i) + ".mp3'/>\n</item>\n";
    xml += "</channel></rss>";
    // Guards the premise of the test: about 115 bytes an item makes some 11.5 MB, and shorter
    // items could slip under the limit.
    ASSERT_GT(xml.size(), 10'000'000u);
    const auto episodes = Episodes(XmlDocument::parse(xml));
    ASSERT_EQ(episodes.size(), 100000u);
    EXPECT_EQ(episodes.back(), (Episode{"Episode 99999", "http://x/99999.mp3"}));
}

TEST(XmlDocument, LoadFetchesOverHttpAndReportsFailures)
{
    tools::FeedServer server;
    server.start();
    const auto document = fetchXmlDocument(server.feedUrl());
    EXPECT_EQ(Episodes(document).size(), tools::FeedServer::defaultEpisodes().size());

    server.misbehave("/rss/1.xml", {.redirectTo = "/moved.xml"});
    server.setBody("/moved.xml",
                   "<rss><channel><item><title>Moved</title><enclosure url='http://x/m'/></item>"
                   "</channel></rss>");
    EXPECT_EQ(Episodes(fetchXmlDocument(server.feedUrl())), (std::vector<Episode>{{"Moved", "http://x/m"}}));

    // Applies one misbehaviour to the feed's path, fetches it and returns the error text or
    // "(loaded)". The short time limits let the stalled cases end within seconds.
    auto failure = [&](const tools::Misbehaviour& how) -> std::string {
        server.misbehave("/rss/1.xml", how);
        try {
            fetchXmlDocument(server.feedUrl(), {std::chrono::milliseconds(2000), std::chrono::milliseconds(1000)});
        } catch (const Error& e) {
            return e.what();
        }
        return "(loaded)";
    };
    EXPECT_NE(failure({.status = 404}).find("HTTP/1.1 404 Not Found"), std::string::npos);
    EXPECT_NE(failure({.status = 500}).find("500"), std::string::npos);
    // With no status line received, the message must at least say which URL failed.
    EXPECT_NE(failure({.stallBeforeHeaders = true}).find(server.feedUrl()), std::string::npos);
    EXPECT_NE(failure({.stallAfter = 10}), "(loaded)");
    EXPECT_NE(failure({.resetAfter = 10}), "(loaded)");

    // Cut halfway through the items, when the parser already holds a partial document: the
    // sanitizer run checks that it is freed.
    std::string feed = "<rss><channel>";
    for (int i = 0; i < 2000; ++i)
        feed += "<item><title>Episode " + std::to_string(i) + "</title><enclosure url='http://x/" + std::to_string(i) +
                ".mp3'/></item>\n";
    feed += "</channel></rss>";
    server.behave("/rss/1.xml");
    server.setBody("/rss/1.xml", feed);
    // Half the size falls among the items, so complete episodes have arrived already; they must
    // not be returned as if the feed were merely shorter.
    EXPECT_NE(failure({.resetAfter = feed.size() / 2}), "(loaded)");
    EXPECT_NE(failure({.stallAfter = feed.size() / 2}), "(loaded)");
}

TEST(XmlDocument, RefusedConnectionIsReported)
{
    tools::RefusingPort closed;
    EXPECT_THROW(fetchXmlDocument(closed.baseUrl() + "/rss/1.xml"), Error);
}

}  // namespace
