// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/PodcastLink.h"

#include <algorithm>
#include <utility>

namespace nuv {

namespace {

bool startsWithAnyCase(std::string_view text, std::string_view prefix)
{
    // Lowers the text only, so the prefix must be given in lower case.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // The length is checked first, as std::equal would otherwise read past the end of a shorter
    // text.
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [&](char p, char t) { return p == lower(t); });
}

std::string_view trimmed(std::string_view text)
{
    constexpr std::string_view space = " \t\n\r\f\v";
    const std::size_t first = text.find_first_not_of(space);
    if (first == std::string_view::npos)
        return {};
    // The result is a view into the caller's characters and must not outlive them.
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

}  // namespace

GivenFeed readGivenFeed(std::string_view text)
{
    const std::string_view given = trimmed(text);
    if (given.empty())
        return {std::string(), GivenFeed::Kind::Empty};
    std::string address = feedAddress(given);
    // Trimming took the line breaks at the ends, so one found here lies inside, as when two
    // addresses are pasted on separate lines.
    const bool oneLine = address.find_first_of("\n\r") == std::string::npos;
    const bool web = startsWithAnyCase(address, "http://") || startsWithAnyCase(address, "https://");
    return {std::move(address), oneLine && web ? GivenFeed::Kind::Fetchable : GivenFeed::Kind::NotAFeedLink};
}

std::string feedAddress(std::string_view link)
{
    for (const std::string_view scheme : {"feed://", "podcast://", "itpc://", "pcast://"}) {
        if (startsWithAnyCase(link, scheme))
            return "http://" + std::string(link.substr(scheme.size()));
    }
    constexpr std::string_view wrapper = "feed:";
    // Here the prefix stands before a complete address, whose own scheme is kept, https included.
    // Anything else after "feed:" falls through unchanged, and readGivenFeed then reports it as
    // NotAFeedLink.
    if (startsWithAnyCase(link, wrapper)) {
        const std::string_view inner = link.substr(wrapper.size());
        if (startsWithAnyCase(inner, "http://") || startsWithAnyCase(inner, "https://"))
            return std::string(inner);
    }
    return std::string(link);
}

}  // namespace nuv
