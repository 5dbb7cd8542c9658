// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/UrlText.h"

#include <algorithm>

namespace nuv {

std::string withoutPassword(std::string_view url)
{
    const std::size_t slashes = url.find("://");
    if (slashes == std::string_view::npos)
        return std::string(url);
    const std::size_t authority = slashes + 3;
    // Ends the search at the path, query or fragment, where an "@" marks no user part.
    const std::size_t authorityEnd = std::min(url.find_first_of("/?#", authority), url.size());
    // The host follows the last "@": a password may itself hold an unescaped "@".
    const std::size_t at = url.substr(0, authorityEnd).rfind('@');
    if (at == std::string_view::npos || at < authority)
        return std::string(url);
    // Starting at the authority skips the scheme's own colon.
    const std::size_t colon = url.substr(0, at).find(':', authority);
    if (colon == std::string_view::npos)
        return std::string(url);
    return std::string(url.substr(0, colon)) + std::string(url.substr(at));
}

}  // namespace nuv
