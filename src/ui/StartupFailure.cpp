// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/StartupFailure.h"

#include "ui/Dialogs.h"

namespace nuv {

// Shows the failure's own text; the hint about naming a feed is added only for FeedUnavailable
// when the command line named none.
void showStartupFailure(const std::exception& failure, bool feedNamedOnCommandLine)
{
    QString message = QString::fromUtf8(failure.what());
    if (!feedNamedOnCommandLine && dynamic_cast<const FeedUnavailable*>(&failure))
        message += QStringLiteral("\nTo open another podcast, run: nuv <address of its feed>");
    Dialogs::showException(message);
}

}  // namespace nuv
