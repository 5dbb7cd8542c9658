// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <string>
#include <string_view>

namespace nuv {

// `url` as it may be shown or published: a password in its user part ("user:secret@host") is left
// out, and everything else stays exactly as written. Requests still use the whole address.
std::string withoutPassword(std::string_view url);

}  // namespace nuv
