// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/ResponseHeaders.h"

#include <charconv>

namespace nuv {

namespace {

// Collects what a download needs from an answer's header lines and draws two conclusions from it:
// the file's length and the value for resuming. read takes one raw line per call, sorts it by name
// and stores the value without its surrounding blanks and line end. Lines have to come in the
// order received, because a status line clears all fields, and fileLength and validator speak only
// for the lines read so far. Numbers that cannot be read stay unset rather than becoming 0.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// The value of `line` when it is the header `name` (matched without regard to case).
std::optional<std::string_view> valueOf(std::string_view line, std::string_view name)
{
    // The size test makes the look at the colon's place valid. Only `line` is folded to lower
    // case, so `name` must be passed in lower case.
    if (line.size() <= name.size() || line[name.size()] != ':')
        return std::nullopt;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = line[i] >= 'A' && line[i] <= 'Z' ? static_cast<char>(line[i] - 'A' + 'a') : line[i];
        if (c != name[i])
            return std::nullopt;
    }
    return trimmed(line.substr(name.size() + 1));
}

std::string lowerCase(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// The whole text must be one number: "12abc", "-1", "*", an empty text and a value beyond 64 bits
// all give nothing.
std::optional<std::uint64_t> number(std::string_view text)
{
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

}  // namespace

void ResponseHeaders::read(std::string_view line)
{
    if (line.starts_with("HTTP/")) {
        *this = ResponseHeaders();
        // Has to follow the reset, which would clear it.
        statusLine.assign(trimmed(line));
        // "HTTP/2 200" is framed from the start; "HTTP/1.1 200 OK" only once a chunked encoding is
        // announced.
        framed = !line.starts_with("HTTP/1.") && !line.starts_with("HTTP/0.");
        return;
    }
    if (const auto value = valueOf(line, "content-length")) {
        contentLength = number(*value);
    } else if (const auto value = valueOf(line, "etag")) {
        etag.assign(*value);
    } else if (const auto value = valueOf(line, "last-modified")) {
        lastModified.assign(*value);
    } else if (const auto value = valueOf(line, "transfer-encoding")) {
        // The "or" keeps an HTTP/2 answer framed, and the search also finds "gzip, chunked".
        framed = framed || lowerCase(*value).find("chunked") != std::string::npos;
    } else if (const auto value = valueOf(line, "content-range")) {
        // "bytes first-last/total", the total possibly "*"
        std::string_view range = *value;
        if (!range.starts_with("bytes "))
            return;
        range.remove_prefix(6);
        if (range.starts_with("*/")) {  // the length of the file a range could not be served from
            rangeTotal = number(trimmed(range.substr(2)));
            return;
        }
        const auto dash = range.find('-');
        const auto slash = range.find('/');
        if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash)
            return;
        // "500-999/2000" gives first 500 and total 2000; with "*" as the total, rangeTotal stays
        // unset.
        rangeFirst = number(trimmed(range.substr(0, dash)));
        rangeTotal = number(trimmed(range.substr(slash + 1)));
    }
}

// The reference points into this object, so the next read may change the text behind it.
const std::string& ResponseHeaders::validator() const
{
    const bool weak = etag.starts_with("W/") || etag.starts_with("w/");
    return etag.empty() || weak ? lastModified : etag;
}

std::uint64_t ResponseHeaders::fileLength() const
{
    // A range's Content-Length counts only the part sent: for "bytes 500-999/2000" it is 500,
    // while the file has 2000. It is therefore not used here, even when the total is unknown.
    if (rangeFirst)
        return rangeTotal.value_or(0);
    return contentLength.value_or(0);
}

}  // namespace nuv
