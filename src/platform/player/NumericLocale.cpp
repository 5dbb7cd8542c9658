// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/player/NumericLocale.h"

#include <clocale>

namespace nuv {

void setNumericLocale()
{
    std::setlocale(LC_NUMERIC, "C");
}

}  // namespace nuv
