// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

namespace nuv {

// Where the file dialog opens: `programFolder` when the user can write there (a build tree, a copy
// in the home folder); otherwise the desktop's Downloads folder, made when missing; failing that,
// the home folder.
QString saveFolder(const QString& programFolder);

}  // namespace nuv
