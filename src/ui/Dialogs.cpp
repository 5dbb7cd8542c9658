// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/Dialogs.h"

#include "platform/gui/WaitScope.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>

namespace nuv::Dialogs {

namespace {

QString& storedTitle()
{
    static QString title;
    return title;
}

QPointer<QWidget>& owner()
{
    static QPointer<QWidget> window;
    return window;
}

int run(QMessageBox::Icon icon, const QString& caption, const QString& text, QMessageBox::StandardButtons buttons,
        const QString& details = {})
{
    const WaitScope answering;
    QMessageBox box(icon, caption, text, buttons, owner());
    box.setAttribute(Qt::WA_WindowPropagation);  // the owner's font, as a larger desktop font gives it
    box.setDetailedText(details);
    return box.exec();
}

}  // namespace

void setOwner(QWidget* window)
{
    owner() = window;
}

void setApplicationTitle(const QString& title)
{
    storedTitle() = title;
}

QString applicationTitle()
{
    return storedTitle();
}

void showMessage(const QString& text, const QString& details)
{
    run(QMessageBox::NoIcon, storedTitle(), text, QMessageBox::Ok, details);
}

void showException(const QString& message)
{
    run(QMessageBox::Critical, storedTitle(), message, QMessageBox::Ok);
}

bool askYesNo(const QString& text, Icon icon)
{
    const bool warning = icon == Icon::Warning;
    return run(warning ? QMessageBox::Warning : QMessageBox::Question, warning ? "Warning" : "Confirm", text,
               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

bool askYesNoCaptioned(const QString& text, const QString& caption)
{
    return run(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

namespace {

// Qt's file dialog keeps its history and layout in the user's QtProject.conf when it closes. NUV
// stores nothing but the episodes the user saves, so Qt's own user settings are pointed below
// /dev/null, where no file can ever be read or made, whoever runs the program.
void storeNoQtSettings()
{
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, QStringLiteral("/dev/null"));
}

}  // namespace

std::optional<QString> chooseFile(QWidget* parent, const QString& folder, const QString& proposedName)
{
    storeNoQtSettings();
    const WaitScope choosing;
    QFileDialog dialog(parent, QString(), folder);
    dialog.setAttribute(Qt::WA_WindowPropagation);
    // Qt's own dialog: the same on every desktop, and the caller asks about overwriting itself.
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.selectFile(proposedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first();
}

}  // namespace nuv::Dialogs
