// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/PodcastLink.h"

#include <algorithm>

namespace nuv {

namespace {

// Only `text` is folded to lower case, so `prefix` must already be written in lower case or it
// never matches.
bool startsWithAnyCase(std::string_view text, std::string_view prefix)
{
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [&](char p, char t) { return p == lower(t); });
}

}  // namespace

std::string feedAddress(std::string_view link)
{
    for (const std::string_view scheme : {"feed://", "podcast://", "itpc://", "pcast://"}) {
        if (startsWithAnyCase(link, scheme))
            return "http://" + std::string(link.substr(scheme.size()));
    }
    constexpr std::string_view wrapper = "feed:";
    if (startsWithAnyCase(link, wrapper)) {
        // The wrapper is dropped only before a web address; "feed:abc" falls through and keeps its
        // "feed:".
        const std::string_view inner = link.substr(wrapper.size());
        if (startsWithAnyCase(inner, "http://") || startsWithAnyCase(inner, "https://"))
            return std::string(inner);
    }
    return std::string(link);
}

}  // namespace nuv
