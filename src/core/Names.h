// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <string>
#include <string_view>

namespace nuv {

// The text after the last `separator` in `s`: empty when s ends with it, all of s when it is absent.
std::string nameAfter(std::string_view s, char separator);

}  // namespace nuv
