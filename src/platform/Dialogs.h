#pragma once

#include <QString>
#include <optional>

class QWidget;

namespace nuv::Dialogs {

// Plain message boxes and the exception box carry this caption.
void SetApplicationTitle(const QString& title);
QString ApplicationTitle();

// A plain message with an OK button.
void ShowMessage(const QString& text);

// An uncaught failure's message.
void ShowException(const QString& message);

enum class Icon { Warning, Confirmation };

// A Yes/No question; true for Yes. Closing the box counts as No.
bool AskYesNo(const QString& text, Icon icon);

// A Yes/No question with a caption of its own and the question icon, owned by no window.
bool AskYesNoCaptioned(const QString& text, const QString& caption);

// The file dialog: opens in `folder` with `proposedName` filled in, accepts a name that does
// not exist yet and never asks about overwriting (the caller does). The chosen full path,
// or nothing when the user cancels.
std::optional<QString> ChooseFile(QWidget* parent, const QString& folder, const QString& proposedName);

}  // namespace nuv::Dialogs
