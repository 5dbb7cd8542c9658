// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QFont>

namespace nuv {

// The windows' face: Tahoma where it exists, otherwise faces of the same width, so that the
// fixed layouts hold.
QFont windowFont();

}  // namespace nuv
