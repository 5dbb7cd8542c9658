// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/ResponseHeaders.h"

#include <gtest/gtest.h>

#include <initializer_list>

using nuv::ResponseHeaders;

namespace {

ResponseHeaders Read(std::initializer_list<const char*> lines)
{
    ResponseHeaders headers;
    for (const char* line : lines)
        headers.read(line);
    return headers;
}

// Only the last answer of a redirect chain counts; names match in any case.
TEST(ResponseHeaders, TheLastAnswerDescribesTheFile)
{
    const auto headers = Read({"HTTP/1.1 302 Found\r\n", "Content-Length: 5\r\n", "ETag: \"old\"\r\n", "\r\n",
                               "HTTP/1.1 206 Partial Content\r\n", "content-range: bytes 300-999/1000\r\n",
                               "CONTENT-LENGTH: 700\r\n", "Last-Modified: Sat, 01 Mar 2025 12:00:00 GMT\r\n", "\r\n"});

    EXPECT_EQ(headers.statusLine, "HTTP/1.1 206 Partial Content");
    EXPECT_EQ(headers.rangeFirst, 300u);
    EXPECT_EQ(headers.fileLength(), 1000u) << "the whole file's, not the part's";
    EXPECT_EQ(headers.etag, "");
    EXPECT_EQ(headers.validator(), "Sat, 01 Mar 2025 12:00:00 GMT");
}

TEST(ResponseHeaders, LengthsThatCannotBeReadAreUnknown)
{
    const struct {
        std::initializer_list<const char*> lines;
        std::uint64_t fileLength;
    } cases[] = {
        {{"HTTP/1.1 200 OK", "Content-Length: 1234"}, 1234},
        {{"HTTP/1.1 200 OK", "Content-Length: 12x"}, 0},
        {{"HTTP/1.1 200 OK", "Content-Length: -1"}, 0},
        {{"HTTP/1.1 200 OK"}, 0},
        {{"HTTP/1.1 206 Partial Content", "Content-Range: bytes 0-0/*", "Content-Length: 1"}, 0},
        {{"HTTP/1.1 206 Partial Content", "Content-Range: bytes 10-19/*", "Content-Length: 10"}, 0},
        {{"HTTP/1.1 206 Partial Content", "Content-Range: bytes 0-0/99999999999"}, 99999999999},
        {{"HTTP/1.1 206 Partial Content", "Content-Range: items 0-0/5"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(*(c.lines.end() - 1));
        EXPECT_EQ(Read(c.lines).fileLength(), c.fileLength);
    }
}

// If-Range compares strongly: a weak tag would never match, so the date stands in for it.
TEST(ResponseHeaders, TheValidatorIsAStrongTagElseTheDate)
{
    const char* date = "Last-Modified: Sat, 01 Mar 2025 12:00:00 GMT";
    const struct {
        std::initializer_list<const char*> lines;
        const char* validator;
    } cases[] = {
        {{"HTTP/1.1 200 OK", "ETag: \"v1\"", date}, "\"v1\""},
        {{"HTTP/1.1 200 OK", "ETag: \"v1\""}, "\"v1\""},
        {{"HTTP/1.1 200 OK", "ETag: W/\"v1\"", date}, "Sat, 01 Mar 2025 12:00:00 GMT"},
        {{"HTTP/1.1 200 OK", "ETag: W/\"v1\""}, ""},
        {{"HTTP/1.1 200 OK", date}, "Sat, 01 Mar 2025 12:00:00 GMT"},
        {{"HTTP/1.1 200 OK"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(*(c.lines.begin() + 1 < c.lines.end() ? c.lines.begin() + 1 : c.lines.begin()));
        EXPECT_EQ(Read(c.lines).validator(), c.validator);
    }
}

// What a 416 says the file holds.
TEST(ResponseHeaders, AnUnsatisfiedRangeGivesTheFilesLength)
{
    const auto refused = Read({"HTTP/1.1 416 Range Not Satisfiable", "Content-Range: bytes */5000"});
    EXPECT_EQ(refused.rangeTotal, 5000u);
    EXPECT_FALSE(refused.rangeFirst);
}

// Whether the protocol marks the body's end, so that a clean end is the end whatever its length.
TEST(ResponseHeaders, ABodyIsFramedByChunksOrByTheProtocol)
{
    const struct {
        std::initializer_list<const char*> lines;
        bool framed;
    } cases[] = {
        {{"HTTP/1.1 200 OK", "Content-Length: 5"}, false},
        {{"HTTP/1.1 200 OK"}, false},
        {{"HTTP/1.0 200 OK"}, false},
        {{"HTTP/1.1 200 OK", "Transfer-Encoding: Chunked\r\n"}, true},
        {{"HTTP/1.1 200 OK", "Transfer-Encoding: gzip, chunked"}, true},
        {{"HTTP/1.1 200 OK", "Transfer-Encoding: chunked", "HTTP/1.1 200 OK"}, false},  // the last answer's
        {{"HTTP/2 200"}, true},
        {{"HTTP/3 200"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(*(c.lines.end() - 1));
        EXPECT_EQ(Read(c.lines).framed, c.framed);
    }
}

}  // namespace
