// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

class QCoreApplication;

namespace nuv {

// Installs Qt's own translations for the user's languages, so that the standard buttons and the
// file dialog speak them (and a right-to-left language lays the windows out from the right). NUV's
// own texts stay as they are. Without an installed translation nothing changes. Returns whether one
// was installed.
bool installQtTranslations(QCoreApplication& app);

}  // namespace nuv
