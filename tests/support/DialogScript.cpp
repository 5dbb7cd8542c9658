// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/DialogScript.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QWindow>

// A 10 ms timer looks for an active modal widget, and poll() spends the front answer of the queue
// on it. The timer also fires inside the event loop that a modal dialog runs, so a test can block
// in that call while its dialog is answered from here. Answers therefore have to be queued before
// the code that opens the dialog.
DialogScript::DialogScript()
{
    connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
    timer_.start(10);
}

DialogScript::~DialogScript() = default;

DialogScript& DialogScript::press(QMessageBox::StandardButton button)
{
    answers_.push_back({false, button, {}});
    return *this;
}

DialogScript& DialogScript::chooseFile(const QString& path)
{
    answers_.push_back({true, QMessageBox::Ok, path});
    return *this;
}

QStringList DialogScript::texts() const
{
    QStringList result;
    for (const auto& s : seen_)
        result << s.text;
    return result;
}

namespace {

const QWidget* over(const QWidget& dialog)
{
    const QWindow* window = dialog.windowHandle();
    const QWindow* parent = window ? window->transientParent() : nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (parent && widget->windowHandle() == parent)
            return widget;
    }
    return nullptr;
}

}  // namespace

void DialogScript::poll()
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == answering_ || answers_.empty() || !modal->isVisible())
        return;
    // Other dialogs are the test's own to answer.
    if (!qobject_cast<QMessageBox*>(modal) && !qobject_cast<QFileDialog*>(modal))
        return;
    // Clicking a button can pump events; never answer the same dialog twice.
    answering_ = modal;
    Answer answer = answers_.front();
    answers_.pop_front();

    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        seen_.push_back(
            {box->windowTitle(), box->text(), box->detailedText(), over(*box), box->fontInfo().pixelSize()});
        if (QAbstractButton* button = box->button(answer.button))
            button->click();
        else
            box->reject();
    } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
        auto* nameEdit = dialog->findChild<QLineEdit*>("fileNameEdit");
        proposals_ << dialog->directory().absolutePath() << (nameEdit ? nameEdit->text() : QString());
        seen_.push_back({dialog->windowTitle(), {}, {}, over(*dialog), dialog->fontInfo().pixelSize()});
        if (answer.path.isEmpty()) {
            dialog->reject();
        } else {
            // selectFile() leaves the name field alone while it has the keyboard focus, so a
            // path in another folder would be saved under the proposed name: type it instead.
            const QFileInfo target(answer.path);
            dialog->setDirectory(target.absolutePath());
            if (nameEdit)
                nameEdit->setText(target.absoluteFilePath());
            else
                dialog->selectFile(target.absoluteFilePath());
            static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept checks the name like a click on Save
        }
    }
    answering_ = nullptr;
}
