// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

namespace nuv {

// "major.minor.release.build" of this build; 0.0.0.0 when the build carries none.
QString programVersion();

// The executable's folder with a trailing "/".
QString programFolder();

}  // namespace nuv
