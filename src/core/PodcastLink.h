// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <string>
#include <string_view>

namespace nuv {

// The address to fetch for a feed named on the command line, where a browser also passes the
// podcast links it hands to the program: feed://, podcast://, itpc:// and pcast:// stand for
// http://, and feed:http://… or feed:https://… carry the address whole. Schemes match in any case.
// Anything else comes back unchanged, for the fetch to take or refuse.
std::string feedAddress(std::string_view link);

// What a user gave as a podcast's address (typed, pasted, dropped, on the command line, handed
// over by a second start), read by one set of rules: surrounding spaces and line breaks go,
// podcast links become the address to fetch, and only http and https can be fetched.
struct GivenFeed {
    enum class Kind {
        Fetchable,    // an http or https address
        Empty,        // nothing but spaces
        NotAFeedLink  // another scheme, no scheme, or more than one line
    };
    std::string address;  // what to fetch, podcast links mapped; the text as given when not fetchable
    Kind kind = Kind::Empty;
};
GivenFeed readGivenFeed(std::string_view text);

}  // namespace nuv
