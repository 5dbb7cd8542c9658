#pragma once

#include <QFont>

namespace nuv {

// The windows' face: Tahoma where it exists, otherwise faces of the same width, so that the
// fixed layouts hold.
QFont windowFont();

}  // namespace nuv
