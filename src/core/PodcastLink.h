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

}  // namespace nuv
