// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/Error.h"

#include <exception>

namespace nuv {

// The first load of the feed failed while the main window was being built, so the program ends.
class FeedUnavailable : public Error {
public:
    using Error::Error;
};

// Tells why the program cannot start, in the application's exception box. When the feed that
// failed was not named on the command line, a last line says how to open another podcast, as the
// user may not know that NUV can open any.
void showStartupFailure(const std::exception& failure, bool feedNamedOnCommandLine);

}  // namespace nuv
