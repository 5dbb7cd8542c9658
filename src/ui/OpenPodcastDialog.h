// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDialog>
#include <optional>

class QLabel;
class QLineEdit;

namespace nuv {

// Asks for the address of a podcast's feed. OK takes what the command line takes (http, https,
// podcast links); anything else is refused in the dialog, which stays open.
class OpenPodcastDialog : public QDialog {
    Q_OBJECT
public:
    explicit OpenPodcastDialog(QWidget* parent);

    // The address to fetch, or nothing when the user cancels.
    static std::optional<QString> ask(QWidget* parent);

    QString address() const { return address_; }

    void accept() override;

private:
    QLineEdit* field_ = nullptr;
    QLabel* refusal_ = nullptr;
    QString address_;
};

}  // namespace nuv
