// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>
#include <deque>
#include <optional>
#include <vector>

// Answers the modal dialogs a test provokes, in order, and records what they said.
// Each answer is taken when the next modal dialog appears; one left over means a dialog
// that was expected never came.
class DialogScript : public QObject {
public:
    struct Seen {
        QString caption;
        QString text;
        QString details;                // behind a message box's Show Details button
        const QWidget* over = nullptr;  // the window it was transient for
        int fontPixels = 0;
    };

    DialogScript();
    ~DialogScript() override;

    // The next message box: press `button`.
    DialogScript& press(QMessageBox::StandardButton button);
    // The next file dialog: choose `path`, or cancel when it is empty.
    DialogScript& chooseFile(const QString& path);

    const std::vector<Seen>& seen() const { return seen_; }
    QStringList texts() const;
    int pending() const { return static_cast<int>(answers_.size()); }
    // The initial folder and proposed name that file dialogs showed.
    QStringList fileDialogProposals() const { return proposals_; }

private:
    struct Answer {
        bool file = false;
        QMessageBox::StandardButton button = QMessageBox::Ok;
        QString path;
    };
    void poll();

    QTimer timer_;
    std::deque<Answer> answers_;
    std::vector<Seen> seen_;
    QStringList proposals_;
    QWidget* answering_ = nullptr;
};
