// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <optional>

class QWidget;

namespace nuv::Dialogs {

// Every box opens over this window (its transient parent), in its font; none before it is set, or
// once it is gone.
void setOwner(QWidget* window);

// Plain message boxes and the exception box carry this caption.
void setApplicationTitle(const QString& title);
QString applicationTitle();

// A plain message with an OK button; non-empty `details` are offered behind the box's Show Details
// button.
void showMessage(const QString& text, const QString& details = {});

// An uncaught failure's message.
void showException(const QString& message);

enum class Icon { Warning, Confirmation };

// A Yes/No question; true for Yes. Closing the box counts as No.
bool askYesNo(const QString& text, Icon icon);

// A Yes/No question with a caption of its own and the question icon.
bool askYesNoCaptioned(const QString& text, const QString& caption);

// The file dialog: opens in `folder` with `proposedName` filled in, accepts a name that does
// not exist yet and never asks about overwriting (the caller does). It takes the font of `parent`. The chosen full
// path, or nothing when the user cancels.
std::optional<QString> chooseFile(QWidget* parent, const QString& folder, const QString& proposedName);

}  // namespace nuv::Dialogs
