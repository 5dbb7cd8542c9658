// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nuv {

// What the last HTTP answer of a redirect chain said about its body, read one header line at a
// time as they arrive. A status line starts a new answer and forgets the one before.
struct ResponseHeaders {
    std::string statusLine;  // without its line end
    std::optional<std::uint64_t> contentLength;
    std::optional<std::uint64_t> rangeFirst;  // a 206's Content-Range: where its bytes start
    std::optional<std::uint64_t> rangeTotal;  // and the whole file's length, when given; a 416's "bytes */N" too
    // The body's end is marked by the protocol itself, whatever the length: chunked encoding, or
    // HTTP/2 and later, whose streams end explicitly.
    bool framed = false;
    std::string etag;
    std::string lastModified;

    void read(std::string_view line);

    // The whole file's length as this answer announced it: a range's total, else the length of a
    // whole body; 0 when unknown.
    std::uint64_t fileLength() const;
    // What a request that resumes this file may send as If-Range: a strong ETag, else the date it
    // was last changed; empty when the answer gave neither. A weak ETag ("W/...") is never one:
    // If-Range compares strongly, so a server would send the whole file at every resume.
    const std::string& validator() const;
};

}  // namespace nuv
