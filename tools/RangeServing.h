// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "SampleMedia.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace nuv::tools {

struct Misbehaviour;

namespace detail {

class StopSignal;

// A body is either a stored text or the generated /bytes pattern.
struct Body {
    std::shared_ptr<const std::string> text;
    std::uint64_t size = 0;
    std::string contentType;

    static Body Text(std::string content, std::string type)
    {
        auto text = std::make_shared<const std::string>(std::move(content));
        return Body{text, text->size(), std::move(type)};
    }
    const char* At(std::uint64_t offset) const { return text ? text->data() + offset : PatternAt(offset); }
};

struct ByteRange {
    std::uint64_t first;
    std::uint64_t count;
};

// A decimal number of at most 19 digits and nothing else; nothing for any other text.
std::optional<std::uint64_t> ParseNumber(const std::string& text);

// Answers `req` with `body`: whole (200), the part a single Range asks for (206 with its
// Content-Range), or 416 for a range that starts past the end. Ranges are offered unless
// `how.noRanges`; the answer goes out through SendBody, so the rest of `how` shapes it too.
void ServeRanges(const httplib::Request& req, httplib::Response& res, const Body& body, const Misbehaviour& how,
                 StopSignal& stop);

}  // namespace detail
}  // namespace nuv::tools
