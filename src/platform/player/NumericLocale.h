// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

namespace nuv {

// Numbers in the C locale, as libmpv requires (it refuses to start otherwise). setlocale is not safe
// while other threads run, and QApplication sets the locale from the environment when it is made, so
// this is called right after it, before the program starts a thread of its own or loads libmpv.
void setNumericLocale();

}  // namespace nuv
