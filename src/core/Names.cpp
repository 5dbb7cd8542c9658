// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/Names.h"

namespace nuv {

std::string nameAfter(std::string_view s, char separator)
{
    const auto at = s.rfind(separator);
    // A separator at the very end makes at + 1 equal s.size(), which substr still accepts.
    return std::string(at == std::string_view::npos ? s : s.substr(at + 1));
}

}  // namespace nuv
