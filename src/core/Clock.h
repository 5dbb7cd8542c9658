// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstdint>
#include <string>

namespace nuv {

// Milliseconds as "hh:mm:ss"; hours may run past two digits.
std::string clockText(std::int32_t ms);

// The time under a pointer at x on a bar `width` pixels wide showing a medium of `lengthMs`,
// truncated toward zero. x is taken as it comes, outside the bar included; a time beyond the
// 32-bit range is held at its limit, and a bar with no width gives 0.
std::int32_t pointerToTime(std::int32_t lengthMs, std::int32_t x, std::int32_t width);

}  // namespace nuv
